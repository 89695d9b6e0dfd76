// The platform calls that stand in for direct system calls in the tools and the launch and
// remote code: the effective user and the machine, address texts and the path of a loaded
// object.
#include "platform/dyn_load.h"
#include "platform/fault.h"
#include "platform/file_ops.h"
#include "platform/identity.h"
#include "platform/net_addr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <pwd.h>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

TEST(PlatIdentity, EffectiveUserComesFromThePasswordEntry)
{
    const passwd* pw = getpwuid(geteuid());
    std::string name;
    if (pw && pw->pw_name && *pw->pw_name) {
        ASSERT_TRUE(plat_effective_user_name(&name));
        EXPECT_EQ(name, pw->pw_name);
    } else {
        errno = 0;
        EXPECT_FALSE(plat_effective_user_name(&name));  // no $USER fallback here
        EXPECT_EQ(errno, ENOENT);
    }
    plat_fault_set(PlatOp::user_name, EIO);
    errno = 0;
    EXPECT_FALSE(plat_effective_user_name(&name));
    EXPECT_EQ(errno, EIO);
    plat_fault_reset();
}

TEST(PlatIdentity, MachineNameIsTheSystemsOwn)
{
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    std::string machine;
    ASSERT_TRUE(plat_machine_name(&machine));
    EXPECT_EQ(machine, names.machine);
}

TEST(PlatNetAddr, LoopbackAddresses)
{
    struct Case {
        const char* text;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},  {"127.255.0.9", true}, {"126.0.0.1", false},       {"0.0.0.0", false},
        {"::1", true},        {"::", false},         {"::ffff:127.0.0.1", true}, {"::ffff:10.0.0.1", false},
        {"localhost", false}, {"", false},           {"127.0.0.1 ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat_is_loopback_address(c.text), c.loopback) << "'" << c.text << "'";
    EXPECT_FALSE(plat_is_loopback_address(nullptr));
}

TEST(PlatDynLoad, PathOfOwnCodeIsALoadedFile)
{
    std::string own;
    ASSERT_TRUE(plat_dyn_path_of(reinterpret_cast<const void*>(&plat_dyn_path_of), &own));
    PlatFileInfo info;
    EXPECT_EQ(plat_stat(own.c_str(), &info), 0) << own;
    EXPECT_TRUE(info.is_regular) << own;
    int local = 0;
    EXPECT_FALSE(plat_dyn_path_of(&local, &own));  // the stack belongs to no loaded object
}

}  // namespace
