// Runs the headless runner as a user would, capturing what it prints.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Keeps exitCode at -1 when no temporary directory could be made or the shell did not exit
// normally.
struct ProcessResult {
    int exitCode = -1;
    std::string out, err;
};

// Inside single quotes only the quote itself is special, so each one closes the string, adds an
// escaped quote and reopens: it's becomes 'it'\''s'.
inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file that can't be opened reads as an empty string.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// `env`: "NAME=value" settings for this run only.
inline ProcessResult RunBinary(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char dir[] = "/tmp/thermoreg-test-XXXXXX";
    if (!mkdtemp(dir)) return {};
    const std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
    // env takes settings only ahead of the command name, hence this order.
    std::string cmd = "env";
    for (const auto& e : env) cmd += " " + ShellQuote(e);
    cmd += " " + ShellQuote(THERMOREG_RUN_BINARY);
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    // With empty stdin, a read ends at once instead of waiting on the terminal.
    cmd += " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(cmd.c_str());
    ProcessResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    // rmdir needs an empty directory, so both files go first.
    rmdir(dir);
    return r;
}
