// Runs an exported regulator (export/regulator_export.h) as the device
// would: the C header compiled by the system's compiler into a small driver,
// the Python module under python3; each is fed (r, y) pairs, one sample a
// line, and answers its u, all as hexadecimal floats so that no digit is lost
// on the way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The u's a driver answered, or why there are none.
struct ExportedRun {
    std::vector<double> u;
    std::string failure;  // empty when it compiled and ran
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

// The doubles of a driver's run, one a line.
inline ExportedRun ReadHexLines(const ProcessResult& ran) {
    ExportedRun run;
    if (ran.exitCode != 0) run.failure = "the driver failed (" + std::to_string(ran.exitCode) + "): " + ran.err;
    std::size_t start = 0;
    const std::string& text = ran.out;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string line = text.substr(start, nl - start);
        char* end = nullptr;
        run.u.push_back(std::strtod(line.c_str(), &end));
        if (line.empty() || *end != '\0') run.failure += "not a number: '" + line + "'\n";
    }
    if (start != text.size()) run.failure += "a last line without a newline\n";
    return run;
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
// A failed compile is told with the compiler's words.
inline ExportedRun RunExportedC(const std::string& header, const std::string& compiler, const std::string& flags,
                                bool cplusplus, const std::vector<RegulatorSample>& samples) {
    if (compiler.empty())
        return {{}, std::string("no ") + (cplusplus ? "g++" : "gcc") + " found at configure time: cannot compile the export"};
    ScratchFolder dir;
    dir.Write("thermoreg_pid.h", header);
    const std::string source = dir.Write(cplusplus ? "driver.cpp" : "driver.c", kExportCDriver);
    const std::string input = dir.Write("in.txt", HexLines(samples));
    const std::string program = dir.Path() + "/driver";
    const ProcessResult built =
        RunShell(ShellQuote(compiler) + " " + flags + " -o " + ShellQuote(program) + " " + ShellQuote(source));
    if (built.exitCode != 0 || !built.err.empty())
        return {{}, compiler + " " + flags + " failed (" + std::to_string(built.exitCode) + "):\n" + built.err};
    return ReadHexLines(RunShell(ShellQuote(program) + " < " + ShellQuote(input)));
}

// Runs the module under python3 on `samples` and returns its u's.
inline ExportedRun RunExportedPython(const std::string& module, const std::vector<RegulatorSample>& samples) {
    const std::string python = THERMOREG_TEST_PYTHON3;
    if (python.empty()) return {{}, "no python3 found at configure time: cannot run the export"};
    ScratchFolder dir;
    dir.Write("thermoreg_pid.py", module);
    const std::string driver = dir.Write("driver.py", kExportPythonDriver);
    const std::string input = dir.Write("in.txt", HexLines(samples));
    return ReadHexLines(RunShell("cd " + ShellQuote(dir.Path()) + " && " + ShellQuote(python) + " -B -E -s " +
                                 ShellQuote(driver) + " < " + ShellQuote(input)));
}

// Where the device's u's first differ from the lab's, with both bits; empty
// where every one is the lab's.
inline std::string FirstDifference(const std::vector<RegulatorSample>& lab, const ExportedRun& device) {
    if (!device.failure.empty()) return device.failure;
    if (device.u.size() != lab.size())
        return std::to_string(device.u.size()) + " outputs for " + std::to_string(lab.size()) + " samples";
    for (std::size_t i = 0; i < lab.size(); ++i) {
        std::uint64_t a, b;
        std::memcpy(&a, &device.u[i], sizeof a);
        std::memcpy(&b, &lab[i].u, sizeof b);
        if (a != b) {
            char text[200];
            std::snprintf(text, sizeof text, "sample %zu (y %.17g): u %.17g [0x%016llx], the lab's %.17g [0x%016llx]", i,
                          lab[i].y, device.u[i], static_cast<unsigned long long>(a), lab[i].u,
                          static_cast<unsigned long long>(b));
            return text;
        }
    }
    return {};
}
