#include "support/child_command.h"

extern char** environ;

namespace qinghe::testing {

ChildCommand::ChildCommand(const std::string& binary, const std::vector<std::string>& args,
                           std::optional<long long> fakeTime, const std::vector<std::string>& env) {
  argStrings_.push_back(binary);
  argStrings_.insert(argStrings_.end(), args.begin(), args.end());
  for (char** entry = environ; *entry != nullptr; ++entry) envStrings_.emplace_back(*entry);
  if (fakeTime) {
    envStrings_.push_back("QINGHE_FAKE_TIME=" + std::to_string(*fakeTime));
    envStrings_.push_back(std::string("LD_PRELOAD=") + QINGHE_FAKE_CLOCK_LIB);
    envStrings_.push_back("TZ=UTC");
    // A sanitizer runtime wants to come first; the clock library is harmless before it.
    envStrings_.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  }
  envStrings_.insert(envStrings_.end(), env.begin(), env.end());
  for (std::string& arg : argStrings_) argv_.push_back(arg.data());
  argv_.push_back(nullptr);
  for (std::string& entry : envStrings_) envp_.push_back(entry.data());
  envp_.push_back(nullptr);
}

}  // namespace qinghe::testing
