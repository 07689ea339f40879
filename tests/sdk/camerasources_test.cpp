/*
 * Checks parseCameraSources. No setting or a blank setting selects the real GigE and USB3 sources
 * only. Words, with surrounding spaces trimmed, pick sources. Words it does not know are reported
 * through the string, separated by commas, and leave real cameras on.
 */
#include <gtest/gtest.h>

#include "camerasources.h"

using BGAPI2::Backend::CameraSources;
using BGAPI2::Backend::parseCameraSources;

TEST(CameraSources, RealCamerasOnlyUnlessSimulatedAreAskedFor) {
    std::string unknown;
    // A null pointer, an empty string and one made of only a comma and spaces must all give the
    // same default.
    for (const char* setting : {static_cast<const char*>(nullptr), "", " , "}) {
        const CameraSources sources = parseCameraSources(setting, &unknown);
        EXPECT_TRUE(sources.gige && sources.usb3);
        EXPECT_FALSE(sources.simulated);
        EXPECT_FALSE(sources.aravisFake);
        EXPECT_TRUE(unknown.empty());
    }
    const CameraSources simulated = parseCameraSources("simulated", &unknown);
    EXPECT_FALSE(simulated.throughAravis());
    EXPECT_TRUE(simulated.simulated);
    const CameraSources both = parseCameraSources(" real , simulated", &unknown);
    EXPECT_TRUE(both.gige && both.usb3 && both.simulated);
    const CameraSources usb = parseCameraSources("usb3", &unknown);
    EXPECT_TRUE(usb.usb3);
    EXPECT_FALSE(usb.gige);
    const CameraSources fake = parseCameraSources("aravis-fake", &unknown);
    EXPECT_FALSE(fake.gige || fake.usb3);
    EXPECT_TRUE(fake.aravisFake);
}

TEST(CameraSources, UnknownWordsAreNamedAndDoNotTurnRealCamerasOff) {
    std::string unknown;
    const CameraSources typo = parseCameraSources("simulted", &unknown);
    EXPECT_TRUE(typo.gige && typo.usb3);
    EXPECT_FALSE(typo.simulated);
    EXPECT_EQ(unknown, "simulted");
    // "Real" with a capital is reported as unknown, so words match case-sensitively. The string
    // holds only this call's words, replacing "simulted".
    const CameraSources mixed = parseCameraSources("simulated,1,Real", &unknown);
    EXPECT_FALSE(mixed.throughAravis());
    EXPECT_TRUE(mixed.simulated);
    EXPECT_EQ(unknown, "1,Real");
}
