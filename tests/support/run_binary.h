// Runs the headless runner as a user would, capturing what it prints.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ProcessResult {
    int exitCode = -1;
    std::string out, err;
};

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes `text` to `path` as it stands (no line-end translation); the path.
inline std::string WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Runs `command` in the shell; stdout and stderr are captured unless the
// command redirects them itself.
inline ProcessResult RunShell(const std::string& command) {
    char dir[] = "/tmp/thermoreg-test-XXXXXX";
    if (!mkdtemp(dir)) return {};
    const std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
    const std::string cmd = "{ " + command + " ; } >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(cmd.c_str());
    ProcessResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    rmdir(dir);
    return r;
}

// `env`: "NAME=value" settings for this run only.
inline ProcessResult RunBinary(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::string cmd = "env";
    for (const auto& e : env) cmd += " " + ShellQuote(e);
    cmd += " " + ShellQuote(THERMOREG_RUN_BINARY);
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    return RunShell(cmd);
}

// Starts the runner with stdout on `outFd` and stderr on `errFd` (both
// closed here afterwards); the caller waits for the returned process.
inline pid_t StartBinary(const std::vector<std::string>& args, int outFd, int errFd, bool ignoreSigpipe = false) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (ignoreSigpipe) signal(SIGPIPE, SIG_IGN);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(THERMOREG_RUN_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

inline std::string ReadAll(int fd) {
    std::string text;
    char buf[1 << 16];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0) text.append(buf, std::size_t(n));
    return text;
}
