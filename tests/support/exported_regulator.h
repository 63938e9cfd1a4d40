// Runs an exported regulator (export/regulator_export.h) as the device
// would: the C header compiled by the system's compiler into a small driver,
// the Python module under python3; each is fed (r, y) pairs, one sample a
// line, and answers its u, all as hexadecimal floats so that no digit is lost
// on the way.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "run_binary.h"

// The compilers and the interpreter that configure found, empty where none
// was found (then the tests that need it fail, saying so).
#ifndef THERMOREG_TEST_GCC
#define THERMOREG_TEST_GCC ""
#endif
#ifndef THERMOREG_TEST_GXX
#define THERMOREG_TEST_GXX ""
#endif
#ifndef THERMOREG_TEST_PYTHON3
#define THERMOREG_TEST_PYTHON3 ""
#endif

struct RegulatorSample {
    double r, y, u;
};

// A folder of its own for one test's files, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        char name[] = "/tmp/thermoreg-export-XXXXXX";
        if (mkdtemp(name)) path_ = name;
    }
    ~ScratchFolder() {
        if (!path_.empty()) std::system(("rm -rf " + ShellQuote(path_)).c_str());
    }
    const std::string& Path() const { return path_; }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

private:
    std::string path_;
};

inline std::string HexLines(const std::vector<RegulatorSample>& samples) {
    std::string text;
    char line[96];
    for (const RegulatorSample& s : samples) {
        std::snprintf(line, sizeof line, "%a %a\n", s.r, s.y);
        text += line;
    }
    return text;
}

// The doubles of a driver's output, one a line; a line that is no number
// fails the test.
inline std::vector<double> ReadHexLines(const std::string& text) {
    std::vector<double> values;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string line = text.substr(start, nl - start);
        char* end = nullptr;
        values.push_back(std::strtod(line.c_str(), &end));
        EXPECT_TRUE(!line.empty() && *end == '\0') << "not a number: '" << line << "'";
    }
    return values;
}

inline const char* const kExportCDriver =
    "#include <stdio.h>\n"
    "#include <stdlib.h>\n"
    "#include \"thermoreg_pid.h\"\n"
    "int main(void)\n{\n"
    "    thermoreg_pid pid;\n"
    "    char r[64], y[64];\n"
    "    thermoreg_pid_init(&pid);\n"
    "    while (scanf(\"%63s %63s\", r, y) == 2)\n"
    "        printf(\"%a\\n\", thermoreg_pid_step(&pid, strtod(r, NULL), strtod(y, NULL)));\n"
    "    return 0;\n}\n";

inline const char* const kExportPythonDriver =
    "import sys\n"
    "from thermoreg_pid import Pid, SAMPLE_PERIOD\n"
    "pid = Pid()\n"
    "out = []\n"
    "for line in sys.stdin:\n"
    "    r, y = line.split()\n"
    "    out.append(float.hex(pid.step(float.fromhex(r), float.fromhex(y))))\n"
    "sys.stdout.write(''.join(v + '\\n' for v in out))\n";

// Compiles the header into the driver with `compiler` and `flags` (as a C
// source for gcc, C++ for g++), runs it on `samples` and returns its u's.
// A failed compile or run fails the test with the compiler's words.
inline std::vector<double> RunExportedC(const std::string& header, const std::string& compiler,
                                        const std::string& flags, bool cplusplus,
                                        const std::vector<RegulatorSample>& samples) {
    if (compiler.empty()) {
        ADD_FAILURE() << "no " << (cplusplus ? "g++" : "gcc") << " found at configure time: cannot compile the export";
        return {};
    }
    ScratchFolder dir;
    dir.Write("thermoreg_pid.h", header);
    const std::string source = dir.Write(cplusplus ? "driver.cpp" : "driver.c", kExportCDriver);
    const std::string input = dir.Write("in.txt", HexLines(samples));
    const std::string program = dir.Path() + "/driver";
    const ProcessResult built =
        RunShell(ShellQuote(compiler) + " " + flags + " -o " + ShellQuote(program) + " " + ShellQuote(source));
    if (built.exitCode != 0 || !built.err.empty()) {
        ADD_FAILURE() << compiler << " " << flags << " failed (" << built.exitCode << "):\n" << built.err;
        return {};
    }
    const ProcessResult ran = RunShell(ShellQuote(program) + " < " + ShellQuote(input));
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    return ReadHexLines(ran.out);
}

// Runs the module under python3 on `samples` and returns its u's.
inline std::vector<double> RunExportedPython(const std::string& module, const std::vector<RegulatorSample>& samples) {
    const std::string python = THERMOREG_TEST_PYTHON3;
    if (python.empty()) {
        ADD_FAILURE() << "no python3 found at configure time: cannot run the export";
        return {};
    }
    ScratchFolder dir;
    dir.Write("thermoreg_pid.py", module);
    const std::string driver = dir.Write("driver.py", kExportPythonDriver);
    const std::string input = dir.Write("in.txt", HexLines(samples));
    const ProcessResult ran = RunShell("cd " + ShellQuote(dir.Path()) + " && " + ShellQuote(python) +
                                       " -B -E -s " + ShellQuote(driver) + " < " + ShellQuote(input));
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    return ReadHexLines(ran.out);
}
