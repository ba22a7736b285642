/*
 * Turns the command line of the web server into a WebArguments and a WebRequest that tells the
 * caller to run, to show the help or version, or to stop on a bad command line. Words are read
 * left to right: the data folder option gets the first look, then the options with a value, then
 * the plain flags. Values are checked as they are read, but rules that join several options wait
 * until the loop is done, because options may come in any order. After a Bad result *arguments may
 * already hold the values read before the problem.
 */
#include "web/web_arguments.h"

#include <charconv>
#include <optional>

namespace qinghe::web {

namespace {

// The defaults quoted here are plain text: 7200 and 43200 seconds match 2 * 3600 and 12 * 3600 in
// WebSettings, and must be changed along with them.
constexpr std::string_view USAGE_HEAD =
    "用法: qinghe-web [--folder 文件夹 | --documents-folder] [选项]\n"
    "在浏览器里使用青禾：在数据文件夹（默认为当前文件夹）上提供网页服务，老师用浏览器\n"
    "登录、生成和打印试卷及答案、查看以前的试卷、修改密码。账户表、老师的文件夹和试卷\n"
    "与控制台程序qinghe相同，两边的试卷都算数，不会出现重复的题目。\n"
    "默认只在本机（127.0.0.1:8080）上服务；在其他地址上服务时须使用TLS。\n"
    "按Ctrl+C（或发送SIGTERM）停止：先完成正在处理的请求再退出。\n"
    "选项:\n"
    "  --listen 地址:端口   在这个地址上服务（默认127.0.0.1:8080；IPv6写作[::1]:8080）\n"
    "  --tls-cert 文件      TLS证书（PEM，可含证书链），与--tls-key一同给出时使用HTTPS\n"
    "  --tls-key 文件       TLS证书的私钥（PEM）；这两个文件的相对路径从启动时的文件夹算起\n"
    "  --insecure-http      允许在本机以外的地址上使用不加密的HTTP\n"
    "  --open               开始服务后用默认浏览器打开网页；已有qinghe-web在这个地址上\n"
    "                       服务时只打开网页\n"
    "  --session-idle 秒数  登录后这么久没有操作即须重新登录（默认7200）\n"
    "  --session-max 秒数   登录这么久以后无论如何须重新登录（默认43200）\n";

constexpr std::string_view USAGE_TAIL =
    "  -h, --help           显示本说明\n"
    "  --version            显示版本\n"
    "退出状态: 0 正常停止，1 无法开始服务（如地址已被占用），2 用法错误。\n";

constexpr std::string_view SEE_HELP = "，用法见 qinghe-web --help";

// The value of the option `name` at words[*index]: "--name VALUE" or
// "--name=VALUE". Nothing when words[*index] is not that option; *missing
// when it is, without a value.
std::optional<std::string> optionValue(const std::vector<std::string>& words, std::size_t* index, std::string_view name,
                                       bool* missing) {
  const std::string& word = words[*index];
  if (word == name) {
    // The empty string still counts as a match, so the caller stops at this option and reports the
    // missing value, not an unknown argument.
    if (*index + 1 >= words.size()) {
      *missing = true;
      return std::string();
    }
    // Steps *index onto the value so that the caller's loop passes over it. The next word is taken
    // whatever it looks like: in "--tls-cert --open" the file is "--open".
    return words[++*index];
  }
  // The '=' right after the name keeps longer words out, such as "--listening" for "--listen".
  // "--listen=" gives an empty value without setting *missing.
  if (word.size() > name.size() && word.compare(0, name.size(), name) == 0 && word[name.size()] == '=') {
    return word.substr(name.size() + 1);
  }
  return std::nullopt;
}

// Callers pair this with a length limit, which is why they can ignore the result of from_chars:
// plain digits of that length neither fail nor overflow.
bool isDecimal(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Four numbers 0-255 with dots between them, without leading zeros (which
// some read as octal).
bool isIpv4(std::string_view text) {
  int parts = 0;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // An empty part fails isDecimal, which refuses "1..2.3" and a trailing dot.
    if (!isDecimal(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    unsigned value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// The characters of an IPv6 address (the server checks the rest as it binds).
bool looksLikeIpv6(std::string_view text) {
  // Without this, hex-only text such as "cafe" or a bracketed IPv4 address would pass.
  if (text.find(':') == std::string_view::npos) return false;
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ':' && c != '.') return false;
  }
  return true;
}

// "ADDR:PORT" or "[IPV6]:PORT" into *address and *port.
bool readListen(std::string_view text, std::string* address, std::uint16_t* port) {
  std::string_view host;
  std::string_view portText;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // With nothing after the bracket, substr gives an empty string, so "[::1]" is refused for its
    // missing port. In "[::1]:8080" close is 4, the host is "::1" and the port text starts at 6.
    if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") return false;
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
    if (!looksLikeIpv6(host)) return false;
  } else {
    // An IPv6 address without brackets is split here too, but its host then fails isIpv4:
    // "::1:8080" leaves "::1".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
    if (host != "localhost" && !isIpv4(host)) return false;
  }
  unsigned value = 0;
  if (!isDecimal(portText) || portText.size() > 5) return false;
  std::from_chars(portText.data(), portText.data() + portText.size(), value);
  // The outputs are written only after this last check, so refused text leaves both unchanged.
  if (value > 65535) return false;
  *address = host == "localhost" ? "127.0.0.1" : std::string(host);
  *port = static_cast<std::uint16_t>(value);
  return true;
}

bool readSeconds(std::string_view text, std::int64_t* seconds) {
  // Nine digits at most, so the largest value is 999999999.
  if (!isDecimal(text) || text.size() > 9) return false;
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value <= 0) return false;
  *seconds = value;
  return true;
}

}  // namespace

bool isLoopbackAddress(std::string_view address) {
  if (address == "localhost" || address == "::1" || address == "0:0:0:0:0:0:0:1") return true;
  // Covers the whole 127 block, for example 127.0.0.53. The dot in the prefix is needed: isIpv4
  // also accepts 12.7.0.1.
  return isIpv4(address) && address.substr(0, 4) == "127.";
}

WebRequest parseWebArguments(const std::vector<std::string>& words, WebArguments* arguments, std::string* problem) {
  std::optional<WebRequest> asked;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const DataFolderOptionRead read = readDataFolderOption(words, &i, &arguments->folder, problem);
    if (read == DataFolderOptionRead::Bad) return WebRequest::Bad;
    if (read == DataFolderOptionRead::Taken) continue;
    // Bound before optionValue can move i, so it still names the option itself in the branches
    // below.
    const std::string& word = words[i];
    bool missing = false;
    if (auto listen = optionValue(words, &i, "--listen", &missing)) {
      if (missing || !readListen(*listen, &arguments->address, &arguments->port)) {
        *problem = missing ? "--listen后面缺少地址:端口"
                           : "--listen的“" + *listen + "”不是有效的地址:端口（如127.0.0.1:8080或[::1]:8080）";
        return WebRequest::Bad;
      }
    } else if (auto certificate = optionValue(words, &i, "--tls-cert", &missing)) {
      if (missing || certificate->empty()) {
        *problem = "--tls-cert后面缺少证书文件";
        return WebRequest::Bad;
      }
      arguments->tlsCertificateFile = *certificate;
    } else if (auto key = optionValue(words, &i, "--tls-key", &missing)) {
      if (missing || key->empty()) {
        *problem = "--tls-key后面缺少私钥文件";
        return WebRequest::Bad;
      }
      arguments->tlsKeyFile = *key;
    } else if (auto idle = optionValue(words, &i, "--session-idle", &missing)) {
      if (missing || !readSeconds(*idle, &arguments->sessionIdleSeconds)) {
        *problem = "--session-idle后面应为秒数（正整数）";
        return WebRequest::Bad;
      }
    } else if (auto longest = optionValue(words, &i, "--session-max", &missing)) {
      if (missing || !readSeconds(*longest, &arguments->sessionMaxSeconds)) {
        *problem = "--session-max后面应为秒数（正整数）";
        return WebRequest::Bad;
      }
    } else if (word == "--insecure-http") {
      arguments->insecureHttp = true;
    } else if (word == "--open") {
      arguments->openPage = true;
    } else if ((word == "-h" || word == "--help" || word == "--version") && !asked) {
      // Reading goes on, so a later bad word still wins over the help. A second help or version
      // word falls through to the unknown argument branch.
      asked = word == "--version" ? WebRequest::Version : WebRequest::Help;
    } else {
      *problem = "不认识的参数“" + word + "”" + std::string(SEE_HELP);
      return WebRequest::Bad;
    }
  }
  // Comes before the checks across options, so "--help --tls-key k" shows the help despite the
  // missing certificate.
  if (asked) return *asked;
  const bool tls = !arguments->tlsCertificateFile.empty() || !arguments->tlsKeyFile.empty();
  if (tls && (arguments->tlsCertificateFile.empty() || arguments->tlsKeyFile.empty())) {
    *problem = "--tls-cert和--tls-key须一同给出";
    return WebRequest::Bad;
  }
#if !QINGHE_WEB_TLS
  // A build without TLS refuses these options, as ignoring them would serve plain HTTP to someone
  // who asked for HTTPS.
  if (tls) {
    *problem = "这个版本的qinghe-web不支持TLS（--tls-cert、--tls-key）；请在本机地址上使用HTTP";
    return WebRequest::Bad;
  }
#endif
  if (!tls && !arguments->insecureHttp && !isLoopbackAddress(arguments->address)) {
#if QINGHE_WEB_TLS
    *problem = "在本机以外的地址" + arguments->address +
               "上服务须使用TLS：请用--tls-cert和--tls-key给出证书和私钥，或用--insecure-http允许不加密的HTTP";
#else
    *problem = "在本机以外的地址" + arguments->address +
               "上服务须使用TLS，而这个版本不支持TLS：请用--insecure-http允许不加密的HTTP";
#endif
    return WebRequest::Bad;
  }
  return WebRequest::Run;
}

std::string webUsage() { return std::string(USAGE_HEAD) + std::string(dataFolderUsage()) + std::string(USAGE_TAIL); }

std::string webVersion() { return std::string("qinghe-web ") + QINGHE_VERSION + "\n"; }

}  // namespace qinghe::web
