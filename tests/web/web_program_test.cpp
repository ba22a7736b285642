// The program qinghe-web as a server is started: its refusals, its serving
// line, a second start on the address it holds, and its stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "http/probe.h"
#include "support/child_command.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qinghe::testing {
namespace {

using namespace std::chrono_literals;

// Runs the program to its end with dir as its working directory, so it suits starts that are
// expected to fail; a server that keeps serving has to be spawned separately. Relative paths the
// program writes would land in dir, where a test can look for them.
ProgramResult runWeb(const TempDir& dir, std::vector<std::string> args) {
  ProgramOptions options;
  options.binary = QINGHE_WEB_BINARY;
  options.args = std::move(args);
  options.workdir = dir.path().string();
  options.timeoutSeconds = 30;
  return runProgram(options);
}

// Counts newline characters, so a last line without one is not counted.
int lineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(WebProgramTest, RefusesPlainHttpBeyondLoopback) {
  TempDir dir;
  const ProgramResult result = runWeb(dir, {"--listen", "0.0.0.0:8080"});
  // Refused arguments end with 2, while a start that fails on a held address ends with 1.
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_TRUE(result.err.starts_with("qinghe-web: ")) << result.err;
  EXPECT_NE(result.err.find("--tls-cert"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("--insecure-http"), std::string::npos) << result.err;
  // The refusal must come before anything is created in the working directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(WebProgramTest, APortHeldByAnotherProgram) {
  TempDir dir;
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port, and the acceptor listens from construction. It must
  // outlive the run below, or the port would be free again.
  boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::string port = std::to_string(holder.local_endpoint().port());
  const ProgramResult result = runWeb(dir, {"--listen", "127.0.0.1:" + port});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(lineCount(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("127.0.0.1:" + port), std::string::npos) << result.err;
}

TEST(WebProgramTest, ServesUntilSigtermAndASecondStartIsRefused) {
  TempDir dir;
  const std::string errFile = dir.at("err.txt");
  ChildCommand command(QINGHE_WEB_BINARY, {"--folder", dir.at("data"), "--listen", "127.0.0.1:0"}, std::nullopt, {});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input and output go to /dev/null; standard error goes to a file that the test can
  // read while the child is still running.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  // posix_spawn does no PATH search and returns an error number directly, with 0 for success.
  ASSERT_EQ(posix_spawn(&child, command.argv()[0], &actions, nullptr, command.argv(), command.envp()), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The serving line names the port bound and the data folder.
  const std::regex serving("qinghe-web: 正在 http://127\\.0\\.0\\.1:(\\d+)/ 上服务，数据文件夹 (.*)\n");
  // The match holds iterators into err, so err must not change once a match is found; the loop
  // breaks at once for that reason.
  std::smatch found;
  std::string err;
  // Polls for about 6 seconds at most, 300 rounds of 20 ms. Rereading the whole file copes with a
  // half-written line, since the pattern needs the closing newline before it accepts the folder
  // path.
  for (int round = 0; round < 300; ++round) {
    std::ifstream in(errFile);
    err.assign(std::istreambuf_iterator<char>(in), {});
    if (std::regex_search(err, found, serving)) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(found.empty()) << err;
  const std::string port = found[1];
  EXPECT_EQ(found[2], dir.at("data"));
  EXPECT_TRUE(http::answersAsQingheWeb("127.0.0.1", static_cast<std::uint16_t>(std::stoi(port)), 2000ms));

  // Reuses both the folder and the port of the running server, and must end by itself with a
  // single line of error.
  const ProgramResult second = runWeb(dir, {"--folder", dir.at("data"), "--listen", "127.0.0.1:" + port});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(lineCount(second.err), 1) << second.err;

  // The child must still be running to receive this, and then has 20 seconds to end with exit code
  // 0.
  ASSERT_EQ(kill(child, SIGTERM), 0);
  EXPECT_EQ(finishChild(child, 20s), 0);
}

}  // namespace
}  // namespace qinghe::testing
