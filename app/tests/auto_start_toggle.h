#pragma once
// The settings menu's auto-start switch flipped twice, one body for every backend it is
// run against: the recording fakes (every flavour) and Wine's own registry and profile
// files (launcher_shell_test).
#include <gtest/gtest.h>

#include <string>

#include "app/shell_integration.h"

namespace autostart_test {

// Reads back what the switch stored, wherever this backend keeps it.
class Backend {
public:
    virtual ~Backend() = default;
    // The executable the launcher runs as, as the switch writes it into the Run value.
    virtual std::u16string Executable() = 0;
    // The launcher's Run value; false when there is none.
    virtual bool RunValue(std::u16string& text) = 0;
    // "AutoBoot" of section "Setup" in the launcher's "config.ini"; -1 when absent.
    virtual int AutoBoot() = 0;
};

inline void ToggleTwice(Backend& b) {
    bool state = app::ReadAutoStart();
    EXPECT_FALSE(state);
    EXPECT_EQ(b.AutoBoot(), -1);

    app::ToggleAutoStart(state);
    EXPECT_TRUE(state);
    std::u16string run;
    EXPECT_TRUE(b.RunValue(run));
    EXPECT_EQ(run, u"\"" + b.Executable() + u"\" /autorun");
    EXPECT_EQ(b.AutoBoot(), 1);
    EXPECT_TRUE(app::ReadAutoStart());

    app::ToggleAutoStart(state);
    EXPECT_FALSE(state);
    EXPECT_FALSE(b.RunValue(run)) << "the Run value stays after switching off";
    EXPECT_EQ(b.AutoBoot(), 0);
    EXPECT_FALSE(app::ReadAutoStart());
}

}  // namespace autostart_test
