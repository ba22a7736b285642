// One teacher's folder shared over the network, as two computers would see it:
// a folder served by an sshd of its own on 127.0.0.1 and mounted twice with
// sshfs. Sessions in both mounts at once, with the fake clock so that all of
// them draw the same questions, must not hand out a question twice; and the
// file system operations the folder lock and the saving of a paper rest on
// (exclusive create, hard links, a listing that shows the other mount's new
// files once this mount has changed the folder) are checked on the mounts
// themselves. Needs root, /dev/fuse, sshd and sshfs; skipped without them.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "faults/folder_audit.h"
#include "faults/mount_race.h"
#include "platform/file_system.h"
#include "platform/status.h"
#include "support/account_fixture.h"
#include "support/child_command.h"
#include "support/parallel_programs.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace qinghe::testing {
namespace {

// The tests work in real folders, on the OS's file system.
platform::FileSystem& disk = platform::osFileSystem();

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string USER = "张三1";
const char* const SSHD = "/usr/sbin/sshd";

// The full path of `name` on PATH, or "".
std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Starts `argv` with standard input from /dev/null and its output appended to
// `log`; returns its process id.
pid_t startTool(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int runTool(const std::vector<std::string>& args, const fs::path& log) {
  return finishChild(startTool(args, log), 60s);
}

// A port on 127.0.0.1 held for a server until it listens there: a socket
// bound to it with SO_REUSEADDR and not listening stays open, so the kernel
// hands the port to no other socket, while a server that sets SO_REUSEADDR
// too, as sshd does, can bind it and listen. Let it go once the server listens.
class ReservedPort {
 public:
  ReservedPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~ReservedPort() {
    if (fd_ >= 0) close(fd_);
  }
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  // The port, or -1 when none could be bound.
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = -1;
};

bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

bool isMountPoint(const fs::path& path) {
  struct stat self {
  }, parent{};
  return stat(path.c_str(), &self) == 0 && stat(path.parent_path().c_str(), &parent) == 0 &&
         self.st_dev != parent.st_dev;
}

// How the two mounts cache what they learn of the server's folder.
struct MountCase {
  const char* name;
  // An extra sshfs option, or "".
  const char* option;
};

class SshfsShare : public ::testing::TestWithParam<MountCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting with sshfs needs root";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
    keygen_ = onPath("ssh-keygen");
    sshfs_ = onPath("sshfs");
    fusermount_ = onPath("fusermount3");
    if (access(SSHD, X_OK) != 0 || keygen_.empty() || sshfs_.empty() || fusermount_.empty() || onPath("ssh").empty()) {
      GTEST_SKIP() << "sshd, ssh, ssh-keygen, sshfs or fusermount3 missing (scripts/ensure-deps.sh test installs them)";
    }
    // Debian's sshd refuses to start without its privilege separation folder,
    // which its service would make at boot.
    fs::create_directories("/run/sshd");

    const fs::path& base = dir_.path();
    fs::create_directory(shared());
    fs::create_directory(mount(1));
    fs::create_directory(mount(2));
    ASSERT_EQ(runTool({keygen_, "-q", "-t", "ed25519", "-N", "", "-f", (base / "host_key").string()}, log()), 0)
        << readFile(log());
    ASSERT_EQ(runTool({keygen_, "-q", "-t", "ed25519", "-N", "", "-f", (base / "client_key").string()}, log()), 0)
        << readFile(log());
    fs::copy_file(base / "client_key.pub", base / "authorized_keys");

    {
      // Held until sshd listens on it, at the end of this block.
      ReservedPort reserved;
      port_ = reserved.port();
      ASSERT_GT(port_, 0);
      writeFile(base / "sshd_config", "ListenAddress 127.0.0.1\nPort " + std::to_string(port_) + "\nHostKey " +
                                          (base / "host_key").string() + "\nPidFile " + (base / "sshd.pid").string() +
                                          "\nAuthorizedKeysFile " + (base / "authorized_keys").string() +
                                          "\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                                          "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                                          "Subsystem sftp internal-sftp\n");
      const pid_t pid = startTool({SSHD, "-D", "-e", "-f", (base / "sshd_config").string()}, base / "sshd.log");
      bool ended = false;
      // A generous bound, for a hang only: a busy computer starts sshd slowly.
      const auto patience = std::chrono::steady_clock::now() + 60s;
      while (!ended && std::chrono::steady_clock::now() < patience) {
        if (accepts(port_)) {
          sshd_ = pid;
          break;
        }
        ended = waitpid(pid, nullptr, WNOHANG) == pid;
        std::this_thread::sleep_for(10ms);
      }
      if (sshd_ < 0 && !ended) finishChild(pid, 0ms);
    }
    ASSERT_GT(sshd_, 0) << "sshd did not start: " << readFile(base / "sshd.log");

    for (int which : {1, 2}) {
      std::string options = "IdentityFile=" + (base / "client_key").string() +
                            ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes,ConnectTimeout=10,"
                            "LogLevel=ERROR,reconnect,port=" +
                            std::to_string(port_);
      if (*GetParam().option != '\0') options += std::string(",") + GetParam().option;
      ASSERT_EQ(runTool({sshfs_, "-F", "/dev/null", "-o", options, "root@127.0.0.1:" + shared().string(),
                         mount(which).string()},
                        log()),
                0)
          << readFile(log());
      ASSERT_TRUE(isMountPoint(mount(which))) << readFile(log());
      mounted_[which - 1] = true;
    }
  }

  void TearDown() override { stop(); }

  // Unmounts both mounts and stops sshd; afterwards only shared() is left.
  void stop() {
    for (int which : {1, 2}) {
      if (!mounted_[which - 1]) continue;
      // A mount still busy a while after its last user ended is let go
      // lazily; the wait is generous, as a busy computer can be slow to let
      // the last user's files go.
      bool done = false;
      const auto patience = std::chrono::steady_clock::now() + 30s;
      while (!done && std::chrono::steady_clock::now() < patience) {
        done = runTool({fusermount_, "-u", mount(which).string()}, log()) == 0;
        if (!done) std::this_thread::sleep_for(50ms);
      }
      if (!done) runTool({fusermount_, "-u", "-z", mount(which).string()}, log());
      EXPECT_TRUE(done) << "unmounting " << mount(which) << ": " << readFile(log());
      mounted_[which - 1] = false;
    }
    if (sshd_ > 0) {
      kill(sshd_, SIGTERM);
      finishChild(sshd_, 10s);
      sshd_ = -1;
    }
  }

  fs::path shared() const { return dir_.path() / "shared"; }
  fs::path mount(int which) const { return dir_.path() / ("mnt" + std::to_string(which)); }
  fs::path log() const { return dir_.path() / "tools.log"; }

 private:
  TempDir dir_;
  std::string keygen_, sshfs_, fusermount_;
  int port_ = -1;
  pid_t sshd_ = -1;
  bool mounted_[2] = {false, false};
};

std::string mountCaseName(const ::testing::TestParamInfo<MountCase>& info) { return info.param.name; }

TEST_P(SshfsShare, SessionsInBothMountsAtOnceShareNoQuestion) {
  constexpr int SESSIONS_PER_MOUNT = 2;
  constexpr int PAPERS_PER_SESSION = 12;
  constexpr int QUESTIONS = 30;
  writeAccountTable(shared(), {accountLine(USER, "小学", DEFAULT_PASSWORD)});
  ProgramOptions like =
      programIn("", USER + " " + DEFAULT_PASSWORD + "\n" + paperCounts(PAPERS_PER_SESSION, QUESTIONS));
  like.fakeTime = FIXED_TIME;
  like.timeoutSeconds = 300;
  const std::vector<ProgramOptions> sessions =
      sessionsInEach({mount(1).string(), mount(2).string()}, SESSIONS_PER_MOUNT, like);
  const auto started = std::chrono::steady_clock::now();
  const std::vector<ProgramResult> results = runProgramsTogether(sessions);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const std::vector<std::string> reported = expectCleanSessions(results, PAPERS_PER_SESSION, [](std::size_t i) {
    return "session " + std::to_string(i) + " in mnt" + std::to_string(i / SESSIONS_PER_MOUNT + 1);
  });
  stop();

  const FolderAudit audit = auditFolder(shared() / USER);
  std::cout << "[ figures  ] " << GetParam().name << ": " << sessions.size() << " sessions x " << PAPERS_PER_SESSION
            << " papers in " << seconds << " s: " << audit.summary() << "\n";
  EXPECT_EQ(audit.repeats(), 0u) << "first repeated: " << (audit.repeated.empty() ? "" : audit.repeated.begin()->first);
  EXPECT_EQ(audit.questions, sessions.size() * PAPERS_PER_SESSION * QUESTIONS);
  EXPECT_EQ(audit.brokenPapers, std::vector<std::string>{});
  // Neither the lock nor a temporary file stays. A mount keeps a file that is
  // removed while another of its processes has it open as ".fuse_hidden*";
  // with dir_cache=no such copies of small files the lock and the record of
  // recent saves use stay for good. They are counted, and must never be
  // copies of a paper.
  std::set<std::string> left;
  int hiddenLocks = 0;
  for (const std::string& name : audit.others) {
    if (name.rfind(".fuse_hidden", 0) != 0) {
      left.insert(name);
    } else {
      ++hiddenLocks;
      // A copy of the lock's owner line, of the record of recent saves, or of
      // an empty file written to learn the server's time; never a paper.
      const std::string content = readFile(shared() / USER / name);
      EXPECT_FALSE(content.starts_with("1. ")) << name << " is a copy of a paper";
    }
  }
  std::cout << "[ figures  ] " << GetParam().name << ": " << hiddenLocks << " .fuse_hidden copies of the lock left\n";
  EXPECT_EQ(left, std::set<std::string>{});
  std::set<std::string> onDisk;
  for (const auto& [name, content] : audit.papers) onDisk.insert(USER + "/" + name);
  EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()), onDisk);
  EXPECT_EQ(reported.size(), onDisk.size()) << "two sessions reported the same paper";
}

// A paper is published with link(), which never replaces a name; sshfs passes
// it on to the server's hard link extension.
TEST_P(SshfsShare, HardLinksPublishWithoutReplacing) {
  writeFile(mount(1) / "staged", "paper");
  ASSERT_EQ(link((mount(1) / "staged").c_str(), (mount(1) / "paper.txt").c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(readFile(mount(2) / "paper.txt"), "paper");
  writeFile(mount(2) / "other", "other");
  EXPECT_NE(link((mount(2) / "other").c_str(), (mount(2) / "paper.txt").c_str()), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readFile(mount(1) / "paper.txt"), "paper");
  struct stat info {};
  ASSERT_EQ(stat((shared() / "paper.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 2u) << "a copy, not a link";
  // Where link() is missing the program falls back on a rename that refuses to
  // replace; what sshfs makes of it is noted, not required.
  const int renamed =
      renameat2(AT_FDCWD, (mount(2) / "other").c_str(), AT_FDCWD, (mount(2) / "paper.txt").c_str(), RENAME_NOREPLACE);
  std::cout << "[ figures  ] renameat2(RENAME_NOREPLACE) onto a taken name: "
            << (renamed == 0 ? "replaced it" : std::strerror(errno)) << "\n";
  EXPECT_EQ(readFile(shared() / "paper.txt"), renamed == 0 ? "other" : "paper");
}

// What a platform call answered in a race, as raceAcrossMounts counts it: 0
// for the winner, EEXIST for a loser told that the name is taken, else the
// OS's error number (EIO when it gave none).
int raceAnswer(const platform::Status& status) {
  if (status.ok()) return 0;
  if (status.kind() == platform::ErrorKind::AlreadyExists) return EEXIST;
  return status.osError() != 0 ? status.osError() : EIO;
}

// The lock is a file created only when absent. Exclusive create itself is
// atomic on sshfs (the server decides), but a loser whose mount had not seen
// the name yet is told EPERM, the server's generic failure, instead of EEXIST.
TEST_P(SshfsShare, ExclusiveCreateHasOneWinnerAcrossMounts) {
  const MountRace race = raceAcrossMounts(mount(1), mount(2), 300, [](const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  });
  reportRace("open(O_CREAT | O_EXCL) across the mounts", race);
  EXPECT_EQ(race.exactlyOne, race.rounds);
}

// Through the platform, the loser of that race learns that the name is taken:
// the lock's owner line is written with this create, and a taker told
// anything else would give up rather than wait.
TEST_P(SshfsShare, ThePlatformsExclusiveCreateTellsTheLoserItExists) {
  const MountRace race = raceAcrossMounts(mount(1), mount(2), 300, [](const std::string& path) {
    const platform::Status status = platform::createExclusiveFile(disk, path, "holder\n");
    return raceAnswer(status);
  });
  reportRace("platform::createExclusiveFile across the mounts", race);
  EXPECT_EQ(race.exactlyOne, race.rounds);
  EXPECT_EQ(race.otherAnswers, (std::map<std::string, int>{})) << "a loser not told that the name is taken";
}

// The program makes its lock with platform::createFile (a staged file linked,
// or renamed without replacing, to the name). Of two sessions in different
// mounts exactly one must get it, and the other must learn that the name is
// taken, which is what makes it wait rather than go on without the lock.
TEST_P(SshfsShare, TheProgramsCreateNewHasOneWinnerAndTellsTheLoserItExists) {
  const MountRace race = raceAcrossMounts(mount(1), mount(2), 300, [](const std::string& path) {
    const platform::Status status = platform::createFile(disk, path, "race", "holder\n");
    return raceAnswer(status);
  });
  reportRace("platform::createFile across the mounts", race);
  EXPECT_EQ(race.exactlyOne, race.rounds);
  EXPECT_EQ(race.otherAnswers, (std::map<std::string, int>{})) << "a loser not told that the name is taken";
}

// The folder lock is a folder made with mkdir, which the server makes for
// exactly one of the two mounts; the other is told that the name is taken,
// even where sshfs itself answers EPERM.
TEST_P(SshfsShare, MakingTheLockFolderHasOneWinnerAcrossMounts) {
  const MountRace race = raceAcrossMounts(mount(1), mount(2), 300, [](const std::string& path) {
    const platform::Status status = disk.createDirectory(path);
    return raceAnswer(status);
  });
  reportRace("mkdir across the mounts", race);
  EXPECT_EQ(race.exactlyOne, race.rounds);
  EXPECT_EQ(race.otherAnswers, (std::map<std::string, int>{})) << "a loser not told that the name is taken";
}

// A session reads the other sessions' new papers from the listing it makes
// right after creating the lock. sshfs keeps listings for a while
// (dir_cache); a change made through the same mount must drop the cached one.
TEST_P(SshfsShare, ListingAfterOwnCreateShowsTheOtherMountsFiles) {
  fs::create_directory(mount(1) / USER);
  writeFile(mount(1) / USER / "first.txt", "1. 1 + 1");
  ASSERT_EQ(listing(mount(1) / USER), std::set<std::string>{"first.txt"});
  writeFile(mount(2) / USER / "second.txt", "1. 2 + 2");
  const bool staleBefore = listing(mount(1) / USER).count("second.txt") == 0;
  std::cout << "[ figures  ] " << GetParam().name << ": a listing through mnt1 right after mnt2 made a file "
            << (staleBefore ? "misses it" : "shows it") << "\n";

  const int fd = open((mount(1) / USER / ".lock").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  close(fd);
  EXPECT_EQ(listing(mount(1) / USER), (std::set<std::string>{".lock", "first.txt", "second.txt"}));
}

INSTANTIATE_TEST_SUITE_P(TwoMounts, SshfsShare,
                         ::testing::Values(MountCase{"DirectoryCache", ""},
                                           MountCase{"NoDirectoryCache", "dir_cache=no"}),
                         mountCaseName);

}  // namespace
}  // namespace qinghe::testing
