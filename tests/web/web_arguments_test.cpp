/*
 * Checks how command-line words become a WebRequest plus filled-in WebArguments, or a one-line
 * problem. A table of cases runs through one parameterised test, which looks at the address and
 * port after Run, and at the problem text after Bad. Two plain tests cover the remaining option
 * values and the loopback check that stands apart from the parser. The QINGHE_WEB_TLS switch
 * changes what is expected of the certificate options, so the table differs between builds.
 */
#include "web/web_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qinghe::web {
namespace {

struct ArgumentsCase {
  const char* name;
  // The words start at the first option, with no program name in front; an empty list stands for a
  // start without options.
  std::vector<std::string> words;
  WebRequest request;
  /// For Run: the address and port read; for Bad: words the problem holds.
  std::string address;
  std::uint16_t port = 0;
};

class WebArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(WebArgumentsTest, ReadsOrRefuses) {
  const ArgumentsCase& c = GetParam();
  WebArguments arguments;
  std::string problem;
  // Being fatal, this ends the case on a wrong request, so the checks below never read arguments
  // or a problem left by another outcome. Help and Version cases stop mattering here, as neither
  // branch below applies to them.
  ASSERT_EQ(parseWebArguments(c.words, &arguments, &problem), c.request) << problem;
  if (c.request == WebRequest::Run) {
    EXPECT_EQ(arguments.address, c.address);
    EXPECT_EQ(arguments.port, c.port);
  }
  if (c.request == WebRequest::Bad) {
    EXPECT_NE(problem.find(c.address), std::string::npos) << problem;
    // The problem has to stay on one line, without even a closing newline.
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
  }
}

// Used in both kinds of build: accepted where TLS is compiled in, refused where it is not.
const std::vector<std::string> TLS = {"--tls-cert", "c.pem", "--tls-key", "k.pem"};

// Takes words by value and appends to that copy, so the shared TLS list stays unchanged between
// uses.
std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

std::vector<ArgumentsCase> cases() {
  std::vector<ArgumentsCase> all = {
      {"Default", {}, WebRequest::Run, "127.0.0.1", 8080},
      {"LoopbackPortZero", {"--listen", "127.0.0.1:0"}, WebRequest::Run, "127.0.0.1", 0},
      {"AnyLoopbackOfEight", {"--listen=127.8.9.10:9000"}, WebRequest::Run, "127.8.9.10", 9000},
      {"Localhost", {"--listen", "localhost:8081"}, WebRequest::Run, "127.0.0.1", 8081},
      {"Ipv6Loopback", {"--listen", "[::1]:8080"}, WebRequest::Run, "::1", 8080},
      {"EveryAddressInsecure", {"--listen", "0.0.0.0:80", "--insecure-http"}, WebRequest::Run, "0.0.0.0", 80},
      {"WithTheDataFolder", {"--folder", "d", "--open", "--session-idle", "60"}, WebRequest::Run, "127.0.0.1", 8080},
      {"Help", {"--listen", "0.0.0.0:80", "-h"}, WebRequest::Help, "", 0},
      {"Version", {"--version"}, WebRequest::Version, "", 0},
      {"NotLoopbackNamesBothWaysOut", {"--listen", "0.0.0.0:8080"}, WebRequest::Bad, "--insecure-http", 0},
      {"NearlyLoopback", {"--listen", "128.0.0.1:8080"}, WebRequest::Bad, "--insecure-http", 0},
      {"Ipv6NotLoopback", {"--listen", "[::]:8080"}, WebRequest::Bad, "--insecure-http", 0},
      {"CertificateWithoutKey", {"--tls-cert", "c.pem"}, WebRequest::Bad, "--tls-key", 0},
      {"ListenWithoutValue", {"--listen"}, WebRequest::Bad, "--listen", 0},
      {"NoPort", {"--listen", "127.0.0.1"}, WebRequest::Bad, "127.0.0.1", 0},
      {"PortTooLarge", {"--listen", "127.0.0.1:65536"}, WebRequest::Bad, "65536", 0},
      {"BadAddress", {"--listen", "127.0.0.256:80"}, WebRequest::Bad, "127.0.0.256", 0},
      {"HostName", {"--listen", "example:80"}, WebRequest::Bad, "example", 0},
      {"Ipv6WithoutBrackets", {"--listen", "::1:8080"}, WebRequest::Bad, "::1:8080", 0},
      {"ZeroSeconds", {"--session-max", "0"}, WebRequest::Bad, "--session-max", 0},
      {"UnknownWord", {"--port", "80"}, WebRequest::Bad, "--port", 0},
      {"TwoFolders", {"--folder", "a", "--documents-folder"}, WebRequest::Bad, "", 0},
  };
#if QINGHE_WEB_TLS
  // A certificate and key allow an address beyond loopback without --insecure-http.
  all.push_back(
      {"NotLoopbackWithTls", with({"--listen", "192.168.1.2:443"}, TLS), WebRequest::Run, "192.168.1.2", 443});
#else
  // The search is case-sensitive, so echoing --tls-cert would not satisfy this row; the problem
  // must say TLS in capitals.
  all.push_back({"NoTlsInThisBuild", with({"--listen", "192.168.1.2:443"}, TLS), WebRequest::Bad, "TLS", 0});
#endif
  return all;
}

INSTANTIATE_TEST_SUITE_P(Cases, WebArgumentsTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ArgumentsCase>& param) {
                           // The name becomes the end of the test's name, as in
                           // Cases/WebArgumentsTest.ReadsOrRefuses/Default, so it must be unique
                           // in the table and hold no spaces or dashes.
                           return std::string(param.param.name);
                         });

TEST(WebArgumentsTest, TheValuesOfEveryOption) {
  WebArguments arguments;
  std::string problem;
  const std::vector<std::string> words = {"--documents-folder", "--insecure-http", "--open", "--session-idle", "60",
                                          "--session-max=600"};
  ASSERT_EQ(parseWebArguments(words, &arguments, &problem), WebRequest::Run) << problem;
  EXPECT_EQ(arguments.folder.source, DataFolderChoice::Source::Documents);
  EXPECT_TRUE(arguments.insecureHttp);
  EXPECT_TRUE(arguments.openPage);
  EXPECT_EQ(arguments.sessionIdleSeconds, 60);
  EXPECT_EQ(arguments.sessionMaxSeconds, 600);
#if QINGHE_WEB_TLS
  // A fresh object, so nothing read from the earlier words can carry over into these checks.
  WebArguments secure;
  ASSERT_EQ(parseWebArguments(TLS, &secure, &problem), WebRequest::Run) << problem;
  EXPECT_EQ(secure.tlsCertificateFile, "c.pem");
  EXPECT_EQ(secure.tlsKeyFile, "k.pem");
#endif
}

TEST(LoopbackTest, OnlyTheLoopbackAddresses) {
  for (const char* address : {"127.0.0.1", "127.255.255.254", "::1", "localhost"}) {
    EXPECT_TRUE(isLoopbackAddress(address)) << address;
  }
  // Near misses: 127.0.0 lacks a part, 1127.0.0.1 contains a loopback address as a substring, and
  // ::2 is one away from ::1.
  for (const char* address : {"0.0.0.0", "10.0.0.1", "127.0.0", "1127.0.0.1", "::", "::2", ""}) {
    EXPECT_FALSE(isLoopbackAddress(address)) << address;
  }
}

}  // namespace
}  // namespace qinghe::web
