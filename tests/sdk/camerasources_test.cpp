#include <gtest/gtest.h>

#include "camerasources.h"

using BGAPI2::Backend::CameraSources;
using BGAPI2::Backend::parseCameraSources;

namespace {

CameraSources parsed(const char* setting, std::string* unknown) {
    return parseCameraSources(setting, unknown);
}

}  // namespace

TEST(CameraSources, RealCamerasOnlyUnlessSimulatedAreAskedFor) {
    std::string unknown;
    for (const char* setting : {static_cast<const char*>(nullptr), "", " , "}) {
        const CameraSources sources = parsed(setting, &unknown);
        EXPECT_TRUE(sources.real);
        EXPECT_FALSE(sources.simulated);
        EXPECT_FALSE(sources.aravisFake);
        EXPECT_TRUE(unknown.empty());
    }
    const CameraSources simulated = parsed("simulated", &unknown);
    EXPECT_FALSE(simulated.real);
    EXPECT_TRUE(simulated.simulated);
    const CameraSources both = parsed(" real , simulated", &unknown);
    EXPECT_TRUE(both.real);
    EXPECT_TRUE(both.simulated);
    const CameraSources fake = parsed("aravis-fake", &unknown);
    EXPECT_FALSE(fake.real);
    EXPECT_TRUE(fake.aravisFake);
}

TEST(CameraSources, UnknownWordsAreNamedAndDoNotTurnRealCamerasOff) {
    std::string unknown;
    const CameraSources typo = parsed("simulted", &unknown);
    EXPECT_TRUE(typo.real);
    EXPECT_FALSE(typo.simulated);
    EXPECT_EQ(unknown, "simulted");
    const CameraSources mixed = parsed("simulated,1,Real", &unknown);
    EXPECT_FALSE(mixed.real);
    EXPECT_TRUE(mixed.simulated);
    EXPECT_EQ(unknown, "1,Real");
}
