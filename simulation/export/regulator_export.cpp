/*
 * Turns checked loop settings into the complete text of a C header or a Python module that runs
 * the same regulator. ExportRegulator validates, derives the coefficients once and hands both to
 * CText or PythonText, which put the output of CommentLines on top and then append the code string
 * by string. The flags c.integral and c.derivative and the optional operating point choose the
 * statements, and the same three are tested in the comment and in both languages. A change to the
 * arithmetic therefore has to be made in all three functions, in the same order of operations, or
 * the text and the two programs disagree.
 */
#include "export/regulator_export.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace thermoreg {

namespace {

// A double as a literal of both languages that reads back as the same
// double: the shortest round-trip digits, with ".0" where they would read
// as an integer ("10" -> "10.0", "-0" -> "-0.0"; "1e-05" stays).
std::string Literal(double v) {
    // The shortest form of a double is at most 24 characters, so the conversion fits. to_chars
    // writes no terminating null, which is why the string is built from the start pointer and the
    // returned end.
    char text[32];
    std::string s(text, std::to_chars(text, text + sizeof text, v).ptr);
    // As an integer, -0 is plain 0 in both languages and the sign would be lost. A text with an
    // exponent, such as 1e+22, is already floating-point without a dot.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// A value for the comment: shortest round-trip, "inf" for infinity.
std::string Shown(double v) {
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, v).ptr};
}

std::string Shown(const std::optional<double>& v) { return v ? Shown(*v) : "n/a"; }

// The comment's lines, without the comment's marks.
std::vector<std::string> CommentLines(const LoopSettings& s, const RegulatorOrigin& o, const PidCoefficients& c,
                                      ExportLanguage language) {
    const PidGains& g = s.gains;
    const bool cLanguage = language == ExportLanguage::C;
    const std::string type = ControllerName(g.Type());
    std::vector<std::string> l = {
        std::string(cLanguage ? "thermoreg_pid.h" : "thermoreg_pid.py") +
            ": the regulator tuned in thermoreg's regulator lab, as code for the device.",
        "It is the lab's sampled " + (type == "p" ? std::string("P") : type == "pi" ? "PI" : "PID") +
            " regulator, the very algorithm its closed loop ran:",
        "C(s) = Kc (1 + 1/(Ti s) + Td s / (1 + Td s / N)), backward-difference",
        "integral, the derivative on the measurement, setpoint weight b, output",
        "limits and tracking anti-windup.",
        "",
        "Where the settings came from:",
        "  plant:  " + (o.plant.empty() ? std::string("not named") : o.plant),
    };
    if (o.model)
        l.push_back("  fitted model: K = " + Shown(o.model->gain) + ", theta = " + Shown(o.model->delay) +
                    " s, tau = " + Shown(o.model->timeConstant) + " s");
    l.push_back("  rule:   " + (o.rule.empty() ? std::string("none, gains given by hand") : o.rule) +
                (o.msLimit ? ", under Ms <= " + Shown(*o.msLimit) : std::string()));
    if (o.plantMargins) {
        const LoopMargins& m = *o.plantMargins;
        l.push_back("  the loop on the plant at this sample period:");
        l.push_back("    gain margin " + Shown(m.gainMargin) + ", phase margin " + Shown(m.phaseMarginDegrees) + " deg,");
        l.push_back("    delay margin " + Shown(m.delayMargin) + " s, Ms " + Shown(m.ms));
    } else {
        l.push_back("  the loop on the plant: no margins (" + o.noMarginsReason + ")");
    }
    l.push_back("  the lab's loop: setpoint r = " + Shown(s.setpoint) + " throughout, load " + Shown(s.disturbance) + " from " +
                Shown(s.LoadTime()) + " s");
    l.push_back("");
    l.push_back("Settings:");
    l.push_back("  Kc = " + Shown(g.kc) + ", Ti = " + Shown(g.ti) + " s" +
                (c.integral ? std::string() : " (no integral action)") + ", Td = " + Shown(g.td) + " s" +
                (c.derivative ? ", N = " + Shown(s.filter) : std::string(" (no derivative action)")));
    l.push_back("  b = " + Shown(s.setpointWeight) + ", umin = " + Shown(s.umin) + ", umax = " + Shown(s.umax));
    l.push_back("  sample period hs = " + Shown(s.SamplePeriod()) + " s");
    if (o.operatingPoint) {
        const auto& op = *o.operatingPoint;
        l.push_back("  operating point u0 = " + Shown(op.u0) + ", y0 = " + Shown(op.y0) +
                    ": the lab's loop ran in deviations from it,");
        l.push_back("  so r and y are absolute, u is returned absolute (u0 + u), and the");
        // The absolute limits are worked out for the reader only; the step clamps the deviation
        // and adds u0 afterwards. With u0 = 40, umin = -40 and umax = 60 the text shows 0 and 100.
        l.push_back("  setpoint and limits above are deviations (absolute umin " + Shown(op.u0 + s.umin) + ", umax " +
                    Shown(op.u0 + s.umax) + "); u is the lab's bit for bit where r - y0 and");
        l.push_back("  y - y0 are the lab's deviations (a y read as y0 plus the lab's may differ");
        l.push_back("  from it by a rounding)");
    }
    l.push_back("");
    if (cLanguage) {
        l.push_back("Call thermoreg_pid_init(&pid) once, then thermoreg_pid_step(&pid, r, y) once");
        l.push_back("every THERMOREG_PID_SAMPLE_PERIOD = " + Shown(s.SamplePeriod()) +
                    " s with the setpoint r and the measurement y,");
    } else {
        l.push_back("Make pid = Pid() once, then call pid.step(r, y) once every SAMPLE_PERIOD");
        l.push_back("= " + Shown(s.SamplePeriod()) + " s with the setpoint r and the measurement y,");
    }
    l.push_back("and hold the output u it returns until the next call. Another period is");
    l.push_back("another regulator: export it again for that period.");
    l.push_back("");
    l.push_back("Each sample, every operation rounded to double, left to right:");
    if (o.operatingPoint) l.push_back("  r = r - y0, y = y - y0");
    l.push_back("  e = r - y");
    l.push_back("  P = Kc * (b*r - y)");
    l.push_back(c.derivative ? "  D = d_keep * D - d_gain * (y - y_prev)" : "  D = 0");
    l.push_back("  v = P + I + D");
    l.push_back("  u = min(max(v, umin), umax)      (v < umin ? umin : v, then umax < u ? umax : u)");
    l.push_back(c.integral ? "  I = I + i_gain * e + i_track * (u - v)" : "  I = 0");
    l.push_back("  y_prev = y");
    if (o.operatingPoint) l.push_back("  return u0 + u");
    l.push_back("from I = D = y_prev = 0. The lab worked the coefficients out once:");
    // With Kc = 2, Td = 4, N = 10 and hs = 0.1, Td + N*hs is 5, giving d_keep = 0.8 and d_gain =
    // 16. With both actions on, Ti = 40 and Td = 10 give Tt = 20. A purely proportional regulator
    // gets neither line.
    if (c.derivative) {
        l.push_back("  d_keep = Td / (Td + N*hs), d_gain = Kc*Td*N / (Td + N*hs),");
        if (c.integral) l.push_back("  i_gain = Kc*hs / Ti, i_track = hs / Tt with Tt = sqrt(Ti*Td),");
    } else if (c.integral) {
        l.push_back("  i_gain = Kc*hs / Ti, i_track = hs / Tt with Tt = Ti,");
    }
    l.push_back("and they are printed here as the doubles it computed (shortest round-trip");
    l.push_back("form), so nothing is recomputed on the device.");
    l.push_back("");
    l.push_back("Exact: on IEEE-754 binary64 double arithmetic, rounding to nearest, without");
    if (cLanguage) {
        l.push_back("excess precision and without FMA contraction, u is the lab's u bit for bit.");
        l.push_back("Turn contraction off (GCC, Clang: -ffp-contract=off; some targets, such as");
        l.push_back("ARM64 with GCC, contract by default), never build with -ffast-math, and on");
        l.push_back("32-bit x86 use SSE2 (-msse2 -mfpmath=sse). Where double is not binary64 (AVR)");
        l.push_back("or evaluates in excess precision, this header does not compile.");
    } else {
        l.push_back("FMA contraction, u is the lab's u bit for bit: CPython's float is such a");
        l.push_back("double and contracts nothing.");
    }
    return l;
}

std::string CText(const LoopSettings& s, const RegulatorOrigin& o, const PidCoefficients& c) {
    std::string t = "/*\n";
    for (const std::string& line : CommentLines(s, o, c, ExportLanguage::C)) t += line.empty() ? " *\n" : " * " + line + "\n";
    t += " */\n";
    t += "#ifndef THERMOREG_PID_H\n#define THERMOREG_PID_H\n\n";
    t += "#include <float.h>\n\n";
    // The checks stop the build instead of letting the device run with different rounding. A
    // FLT_EVAL_METHOD other than 0 means intermediates may be held in a wider type; an undefined
    // one leaves that unknown and is refused as well.
    t += "#if DBL_MANT_DIG != 53 || !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0\n";
    t += "#error \"thermoreg_pid.h needs binary64 double arithmetic without excess precision\"\n#endif\n";
    t += "#ifdef __FAST_MATH__\n#error \"thermoreg_pid.h must not be built with -ffast-math\"\n#endif\n\n";
    t += "/* Seconds between calls of thermoreg_pid_step. */\n";
    t += "#define THERMOREG_PID_SAMPLE_PERIOD " + Literal(s.SamplePeriod()) + "\n\n";
    t += "typedef struct thermoreg_pid thermoreg_pid;\n\n";
    t += "struct thermoreg_pid {\n";
    t += "    double kc, b, umin, umax;\n";
    t += "    double d_keep, d_gain;  /* Td/(Td + N*hs), Kc*Td*N/(Td + N*hs); 0 without derivative */\n";
    t += "    double i_gain, i_track; /* Kc*hs/Ti, hs/Tt; 0 without integral */\n";
    t += "    double i, d, y_prev;    /* the state */\n";
    t += "};\n\n";
    t += "/* The settings, and the state at rest. */\n";
    // static inline lets several source files include the header without clashing definitions.
    // Init must run before the first step because it fills the settings as well as the state; a
    // second call brings i, d and y_prev back to zero.
    t += "static inline void thermoreg_pid_init(thermoreg_pid *p)\n{\n";
    t += "    p->kc = " + Literal(s.gains.kc) + ";\n";
    t += "    p->b = " + Literal(s.setpointWeight) + ";\n";
    t += "    p->umin = " + Literal(s.umin) + ";\n";
    t += "    p->umax = " + Literal(s.umax) + ";\n";
    t += "    p->d_keep = " + Literal(c.dKeep) + ";\n";
    t += "    p->d_gain = " + Literal(c.dGain) + ";\n";
    t += "    p->i_gain = " + Literal(c.iGain) + ";\n";
    t += "    p->i_track = " + Literal(c.iTrack) + ";\n";
    t += "    p->i = 0.0;\n    p->d = 0.0;\n    p->y_prev = 0.0;\n}\n\n";
    t += "/* One sample: the setpoint r and the measurement y in, the output u out. */\n";
    t += "static inline double thermoreg_pid_step(thermoreg_pid *p, double r, double y)\n{\n";
    // The shift comes before everything else in the step, so e, prop and y_prev are all
    // deviations. A plant resting at y0 then gives y = 0, equal to the initial y_prev, and the
    // first derivative term is zero.
    if (o.operatingPoint) {
        t += "    /* From the operating point: the lab's loop ran in deviations. */\n";
        // The space after the minus matters for a negative y0: "r - -5.0" is a subtraction, while
        // "--" would be read as a decrement in C.
        t += "    r = r - " + Literal(o.operatingPoint->y0) + ";\n";
        t += "    y = y - " + Literal(o.operatingPoint->y0) + ";\n";
    }
    if (c.integral) t += "    const double e = r - y;\n";
    t += "    const double prop = p->kc * (p->b * r - y);\n";
    t += "    double v, u;\n";
    // Must come before y_prev is overwritten further down, as it needs the change of y since the
    // last call.
    t += c.derivative ? "    p->d = p->d_keep * p->d - p->d_gain * (y - p->y_prev);\n" : "    p->d = 0.0;\n";
    // p->i still holds the sum up to the previous sample; the present error enters it after u is
    // known.
    t += "    v = prop + p->i + p->d;\n";
    t += "    u = v < p->umin ? p->umin : v;\n";
    t += "    u = p->umax < u ? p->umax : u;\n";
    // u - v is zero inside the limits and pulls the integral back outside them. With i_gain =
    // 0.0025, i_track = 0.00125, e = 1, v = 12 and umax = 10, the change is 0.0025 - 0.0025 = 0,
    // so the integral stops growing.
    t += c.integral ? "    p->i = p->i + p->i_gain * e + p->i_track * (u - v);\n" : "    p->i = 0.0;\n";
    t += "    p->y_prev = y;\n";
    // u0 is added last, after the limits and the tracking term, which both work on the deviation.
    t += o.operatingPoint ? "    return " + Literal(o.operatingPoint->u0) + " + u;\n}\n\n" : "    return u;\n}\n\n";
    t += "#endif /* THERMOREG_PID_H */\n";
    return t;
}

// Emits the same sequence of statements as CText, in Python's syntax. The settings become class
// attributes and the state instance attributes, so several Pid objects share the former and keep
// their own i, d and y_prev.
std::string PythonText(const LoopSettings& s, const RegulatorOrigin& o, const PidCoefficients& c) {
    std::string t;
    for (const std::string& line : CommentLines(s, o, c, ExportLanguage::Python))
        t += line.empty() ? "#\n" : "# " + line + "\n";
    t += "\n# Seconds between calls of Pid.step.\n";
    t += "SAMPLE_PERIOD = " + Literal(s.SamplePeriod()) + "\n\n\n";
    t += "class Pid:\n";
    t += "    KC = " + Literal(s.gains.kc) + "\n";
    t += "    B = " + Literal(s.setpointWeight) + "\n";
    t += "    UMIN = " + Literal(s.umin) + "\n";
    t += "    UMAX = " + Literal(s.umax) + "\n";
    t += "    D_KEEP = " + Literal(c.dKeep) + "  # Td/(Td + N*hs); 0 without derivative\n";
    t += "    D_GAIN = " + Literal(c.dGain) + "  # Kc*Td*N/(Td + N*hs)\n";
    t += "    I_GAIN = " + Literal(c.iGain) + "  # Kc*hs/Ti; 0 without integral\n";
    t += "    I_TRACK = " + Literal(c.iTrack) + "  # hs/Tt\n\n";
    t += "    def __init__(self):\n";
    t += "        \"\"\"The state at rest.\"\"\"\n";
    t += "        self.i = 0.0\n        self.d = 0.0\n        self.y_prev = 0.0\n\n";
    t += "    def step(self, r, y) -> float:\n";
    t += "        \"\"\"One sample: the setpoint r and the measurement y in, the output u out.\"\"\"\n";
    // An int or another numeric type is turned into a double first, so the rounding is that of the
    // C version.
    t += "        r = float(r)\n        y = float(y)\n";
    if (o.operatingPoint) {
        t += "        # From the operating point: the lab's loop ran in deviations.\n";
        t += "        r = r - " + Literal(o.operatingPoint->y0) + "\n";
        t += "        y = y - " + Literal(o.operatingPoint->y0) + "\n";
    }
    if (c.integral) t += "        e = r - y\n";
    t += "        prop = self.KC * (self.B * r - y)\n";
    t += c.derivative ? "        self.d = self.D_KEEP * self.d - self.D_GAIN * (y - self.y_prev)\n"
                      : "        self.d = 0.0\n";
    t += "        v = prop + self.i + self.d\n";
    // Written as comparisons in the same direction as the C step, so equal values and signed zeros
    // select the same operand.
    t += "        u = self.UMIN if v < self.UMIN else v\n";
    t += "        u = self.UMAX if self.UMAX < u else u\n";
    t += c.integral ? "        self.i = self.i + self.I_GAIN * e + self.I_TRACK * (u - v)\n" : "        self.i = 0.0\n";
    t += "        self.y_prev = y\n";
    t += o.operatingPoint ? "        return " + Literal(o.operatingPoint->u0) + " + u\n" : "        return u\n";
    return t;
}

}  // namespace

std::optional<ExportLanguage> ExportLanguageNamed(std::string_view name) {
    if (name == "c") return ExportLanguage::C;
    if (name == "python") return ExportLanguage::Python;
    return std::nullopt;
}

std::string_view ExportFileName(ExportLanguage language) {
    return language == ExportLanguage::C ? "thermoreg_pid.h" : "thermoreg_pid.py";
}

std::string ExportRegulator(const LoopSettings& settings, const RegulatorOrigin& origin, ExportLanguage language) {
    CheckLoopSettings(settings);
    // Computed once and passed on, so the comment and the code work from one set of coefficients
    // and flags.
    const PidCoefficients c = PidCoefficientsOf(settings.Regulator());
    return language == ExportLanguage::C ? CText(settings, origin, c) : PythonText(settings, origin, c);
}

}  // namespace thermoreg
