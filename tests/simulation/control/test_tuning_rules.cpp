#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "control/tuning_rules.h"

using namespace thermoreg;

namespace {

struct Expected {
    TuningRule rule;
    ControllerType type;
    TuningParameters parameters;
    double kc, ti, td;
};

void ExpectGains(const FopdtModel& model, const Expected& c) {
    SCOPED_TRACE(std::string(RuleName(c.rule)) + " " + ControllerName(c.type));
    const auto g = Tune(c.rule, c.type, model, c.parameters);
    ASSERT_TRUE(g.has_value());
    EXPECT_NEAR(g->kc, c.kc, 1e-12 * c.kc);
    if (c.ti == kNoIntegral)
        EXPECT_EQ(g->ti, kNoIntegral);
    else
        EXPECT_NEAR(g->ti, c.ti, 1e-12 * c.ti);
    EXPECT_NEAR(g->td, c.td, 1e-12 * std::max(c.td, 1.0));
    EXPECT_EQ(g->Type(), c.type);
}

}  // namespace

// K = 2, theta = 3, tau = 12: tau/(K theta) = 2, theta/tau = 1/4. Every value
// worked out by hand from the rules' formulas.
TEST(TuningRules, TableByHand) {
    const FopdtModel model{2, 3, 12};
    const Expected cases[] = {
        // SIMC, tc = theta: 12/(2*6), min(12, 24); tc = 1: 12/(2*4), min(12, 16).
        {TuningRule::Simc, ControllerType::PI, {}, 1, 12, 0},
        {TuningRule::Simc, ControllerType::PI, {.tc = 1.0, .lambda = std::nullopt}, 1.5, 12, 0},
        {TuningRule::ZieglerNichols, ControllerType::P, {}, 2, kNoIntegral, 0},
        {TuningRule::ZieglerNichols, ControllerType::PI, {}, 1.8, 9, 0},
        {TuningRule::ZieglerNichols, ControllerType::PID, {}, 2.4, 6, 1.5},
        // 2 (1 + 1/12); 2 (0.9 + 1/48), 3 * 30.75 / 14; 2 (4/3 + 1/16), 3 * 33.5 / 15, 12 / 11.5.
        {TuningRule::CohenCoon, ControllerType::P, {}, 13.0 / 6, kNoIntegral, 0},
        {TuningRule::CohenCoon, ControllerType::PI, {}, 1.8 + 1.0 / 24, 92.25 / 14, 0},
        {TuningRule::CohenCoon, ControllerType::PID, {}, 8.0 / 3 + 0.125, 6.7, 12 / 11.5},
        // 0.075 + (0.35 - 36/225) 2, 1.05 + 13*3*144/(144 + 432 + 63);
        // (0.2 + 1.8)/2, 3 (1.2 + 9.6)/(3 + 1.2), 18/(0.9 + 12).
        {TuningRule::Amigo, ControllerType::PI, {}, 0.455, 1.05 + 5616.0 / 639, 0},
        {TuningRule::Amigo, ControllerType::PID, {}, 1, 32.4 / 4.2, 18 / 12.9},
        // lambda = tau: 12/(2*15); lambda = 6: 12/(2*9).
        {TuningRule::Lambda, ControllerType::PI, {}, 0.4, 12, 0},
        {TuningRule::Lambda, ControllerType::PI, {.tc = std::nullopt, .lambda = 6.0}, 2.0 / 3, 12, 0},
    };
    for (const auto& c : cases) ExpectGains(model, c);

    // SIMC's integral time where 4 (tc + theta) is the smaller: K = 2,
    // theta = 1, tau = 12, tc = 1 gives 12/(2*2) and 4*2.
    ExpectGains({2, 1, 12}, {TuningRule::Simc, ControllerType::PI, {.tc = 1.0, .lambda = std::nullopt}, 3, 8, 0});
}

TEST(TuningRules, TableDashesAreNotApplicable) {
    const FopdtModel model{2, 3, 12};
    for (TuningRule rule : kTuningRules)
        for (ControllerType type : {ControllerType::P, ControllerType::PI, ControllerType::PID})
            EXPECT_EQ(Tune(rule, type, model).has_value(), RuleHasType(rule, type))
                << RuleName(rule) << " " << ControllerName(type);
    EXPECT_FALSE(RuleHasType(TuningRule::Simc, ControllerType::P));
    EXPECT_FALSE(RuleHasType(TuningRule::Amigo, ControllerType::P));
    EXPECT_FALSE(RuleHasType(TuningRule::Lambda, ControllerType::PID));
    EXPECT_TRUE(RuleHasType(TuningRule::CohenCoon, ControllerType::PID));
}

// No delay (a sensor next to the heated face): the rules that divide by theta
// give nothing, SIMC only with an explicit tc, lambda-tuning as usual.
TEST(TuningRules, ZeroDelay) {
    const FopdtModel model{2, 0, 12};
    for (TuningRule rule : {TuningRule::ZieglerNichols, TuningRule::CohenCoon, TuningRule::Amigo})
        for (ControllerType type : {ControllerType::P, ControllerType::PI, ControllerType::PID})
            EXPECT_FALSE(Tune(rule, type, model)) << RuleName(rule) << " " << ControllerName(type);
    EXPECT_FALSE(Tune(TuningRule::Simc, ControllerType::PI, model));
    ExpectGains(model, {TuningRule::Simc, ControllerType::PI, {.tc = 2.0, .lambda = std::nullopt}, 3, 8, 0});
    ExpectGains(model, {TuningRule::Lambda, ControllerType::PI, {}, 0.5, 12, 0});
}

// A delay or time constant below one 0.01 s step of the model: what a
// sensor on the heated face gives (theta 0.0011 s, tau 0.0052 s).
TEST(TuningRules, BelowOneStepOfTheModel) {
    const FopdtModel shortDelay{2, 0.0099, 12}, oneStep{2, 0.01, 12}, shortLag{2, 3, 0.0099};
    for (TuningRule rule : {TuningRule::ZieglerNichols, TuningRule::CohenCoon, TuningRule::Amigo, TuningRule::Simc})
        for (ControllerType type : {ControllerType::P, ControllerType::PI, ControllerType::PID}) {
            if (!RuleHasType(rule, type)) continue;
            EXPECT_FALSE(Tune(rule, type, shortDelay)) << RuleName(rule) << " " << ControllerName(type);
            EXPECT_EQ(TuneRefusal(rule, type, shortDelay), "запаздывание меньше шага модели");
            EXPECT_TRUE(Tune(rule, type, oneStep)) << RuleName(rule) << " " << ControllerName(type);
            EXPECT_EQ(TuneRefusal(rule, type, oneStep), "");
        }
    // Neither of these divides by the delay.
    ExpectGains(shortDelay, {TuningRule::Simc, ControllerType::PI, {.tc = 1.0, .lambda = std::nullopt},
                             12 / (2 * 1.0099), std::min(12.0, 4 * 1.0099), 0});
    ExpectGains(shortDelay, {TuningRule::Lambda, ControllerType::PI, {}, 12 / (2 * 12.0099), 12, 0});
    for (TuningRule rule : kTuningRules) {
        EXPECT_FALSE(Tune(rule, ControllerType::PI, shortLag)) << RuleName(rule);
        if (RuleHasType(rule, ControllerType::PI)) {
            EXPECT_EQ(TuneRefusal(rule, ControllerType::PI, shortLag), "постоянная времени меньше шага модели");
        }
    }
    EXPECT_EQ(TuneRefusal(TuningRule::Simc, ControllerType::P, oneStep), "у правила нет такого регулятора");
    // The heated face: both below one step; the delay is named where the
    // rule divides by it.
    const FopdtModel face{1, 0.0011, 0.0052};
    EXPECT_EQ(TuneRefusal(TuningRule::Amigo, ControllerType::PI, face), "запаздывание меньше шага модели");
    EXPECT_EQ(TuneRefusal(TuningRule::Lambda, ControllerType::PI, face), "постоянная времени меньше шага модели");
}

TEST(TuningRules, UndefinedModelsAndParametersGiveNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = kNoIntegral;
    const FopdtModel models[] = {
        {0, 3, 12},      // the heat never reaches the sensor
        {2, 3, 0},       // no time constant
        {2, 3, -1},
        {2, -1, 12},
        {nan, 3, 12},
        {inf, 3, 12},
        {2, 3, inf},
    };
    for (const auto& m : models)
        for (TuningRule rule : kTuningRules)
            for (ControllerType type : {ControllerType::P, ControllerType::PI, ControllerType::PID})
                EXPECT_FALSE(Tune(rule, type, m))
                    << RuleName(rule) << " " << ControllerName(type) << " K " << m.gain << " theta " << m.delay
                    << " tau " << m.timeConstant;
    // A delay so small that the rules dividing by it overflow: nothing
    // rather than inf; lambda-tuning does not divide by it.
    const FopdtModel tiny{2, 1e-320, 12};
    for (TuningRule rule : {TuningRule::Simc, TuningRule::ZieglerNichols, TuningRule::CohenCoon, TuningRule::Amigo})
        for (ControllerType type : {ControllerType::P, ControllerType::PI, ControllerType::PID})
            EXPECT_FALSE(Tune(rule, type, tiny)) << RuleName(rule) << " " << ControllerName(type);
    ExpectGains(tiny, {TuningRule::Lambda, ControllerType::PI, {}, 0.5, 12, 0});

    const FopdtModel model{2, 3, 12};
    for (double bad : {0.0, -1.0, nan, inf}) {
        EXPECT_FALSE(Tune(TuningRule::Simc, ControllerType::PI, model, {.tc = bad, .lambda = std::nullopt})) << bad;
        EXPECT_FALSE(Tune(TuningRule::Lambda, ControllerType::PI, model, {.tc = std::nullopt, .lambda = bad})) << bad;
    }
}

TEST(TuningRules, NamesRoundTrip) {
    for (TuningRule rule : kTuningRules) EXPECT_EQ(RuleByName(RuleName(rule)), rule);
    EXPECT_EQ(RuleName(TuningRule::ZieglerNichols), "zn");
    EXPECT_EQ(RuleName(TuningRule::CohenCoon), "cc");
    EXPECT_FALSE(RuleByName("SIMC"));
    EXPECT_FALSE(RuleByName(""));
}

// What the window and the runner take from the rule table without asking
// twice: one row per formula rule and per name and caption, each own
// parameter in one row only (the runner names its rule from it), the
// optimum's row the one without a formula, and each formula row's parameter
// the one its formula reads.
TEST(RuleTable, EachRuleNameCaptionAndParameterOnce) {
    for (std::size_t i = 0; i < kRuleTable.size(); ++i)
        for (std::size_t j = i + 1; j < kRuleTable.size(); ++j) {
            EXPECT_NE(kRuleTable[i].name, kRuleTable[j].name);
            EXPECT_NE(kRuleTable[i].caption, kRuleTable[j].caption);
            if (kRuleTable[i].formula) {
                EXPECT_NE(kRuleTable[i].formula, kRuleTable[j].formula);
            }
            if (kRuleTable[i].parameter != RuleParameter::None) {
                EXPECT_NE(kRuleTable[i].parameter, kRuleTable[j].parameter);
            }
        }
    EXPECT_FALSE(kRuleTable[kMsRuleRow].formula);
    EXPECT_EQ(kRuleTable[kMsRuleRow].parameter, RuleParameter::MsLimit);
    EXPECT_EQ(kTuningRules.size() + 1, kRuleTable.size());
    EXPECT_EQ(RuleNameList(), "simc, zn, cc, amigo, lambda or migo");
    EXPECT_EQ(RuleEntryNamed("migo"), &kRuleTable[kMsRuleRow]);
    EXPECT_EQ(RuleEntryNamed("Simc"), nullptr);

    // A parameter the row does not name changes no gains; the one it names does.
    const FopdtModel model{2, 3, 12};
    for (TuningRule rule : kTuningRules) {
        const RuleEntry& e = RuleEntryOf(rule);
        EXPECT_EQ(e.formula, rule);
        for (const RuleParameter p : {RuleParameter::Tc, RuleParameter::Lambda}) {
            TuningParameters given;
            given.*TuningParameterOf(p) = 7.5;
            const auto plain = Tune(rule, ControllerType::PI, model), with = Tune(rule, ControllerType::PI, model, given);
            ASSERT_EQ(plain.has_value(), with.has_value()) << e.name;
            if (plain) {
                EXPECT_EQ(plain->kc != with->kc, p == e.parameter) << e.name;
            }
        }
    }
}
