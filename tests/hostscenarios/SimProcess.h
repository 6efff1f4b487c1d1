#pragma once
// quillmaren-sim started as a separate process, as a user starts it: its own environment
// (TZ, TMPDIR), its output in a file, a signal sent to it, the wall time it took.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace qmtest {

struct SimResult {
    int status = -1;     // the exit status; -1 when it did not exit by itself in time
    bool signalled = false;
    double seconds = 0;  // wall time from start to exit
    std::string out;     // standard output and error
};

class SimProcess {
public:
    // Starts build/bin/quillmaren-sim with these arguments; `env` adds to or replaces the
    // test's own environment.
    SimProcess(const std::vector<std::string>& args, const std::filesystem::path& outFile,
               const std::map<std::string, std::string>& env = {})
        : outFile_(outFile) {
        const std::string program = (BinaryDir() / "bin" / "quillmaren-sim").string();
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            auto eq = kv.find('=');
            if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        for (const auto& [k, v] : env) vars[k] = v;
        std::vector<std::string> envp;
        for (const auto& [k, v] : vars) envp.push_back(k + "=" + v);
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : envp) e.push_back(s.data());
        e.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        start_ = std::chrono::steady_clock::now();
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, a.data(), e.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~SimProcess() {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    bool Started() const { return pid_ > 0; }
    void Signal(int signal) const {
        if (pid_ > 0 && !done_) ::kill(pid_, signal);
    }
    // Waits until `ready` holds (polled), at most `seconds`.
    static bool WaitUntil(const std::function<bool()>& ready, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return ready();
    }
    // Waits for the exit, at most `seconds`; then kills it and reports no status.
    SimResult Wait(double seconds) {
        SimResult r;
        int status = 0;
        bool exited = WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (!exited) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        done_ = true;
        if (exited && WIFEXITED(status)) r.status = WEXITSTATUS(status);
        r.signalled = exited && WIFSIGNALED(status);
        r.out = ReadFile(outFile_);
        return r;
    }

private:
    std::filesystem::path outFile_;
    pid_t pid_ = -1;
    bool done_ = false;
    std::chrono::steady_clock::time_point start_;
};

} // namespace qmtest
