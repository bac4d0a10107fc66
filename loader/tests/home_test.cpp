#include "loader/loader.h"

#include <gtest/gtest.h>

namespace vx::loader {
namespace {

TEST(LoaderHome, HomeOfTheUserComesFromThePasswdLineWithItsId) {
    const std::string_view passwd =
        "root:x:0:0:root:/root:/bin/bash\n"
        "# a comment line\n"
        "short:x:1000\n"
        "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
        "ann:x:1000:1000:Ann,,,:/home/ann:/bin/sh\n"
        "ann2:x:1000:1000::/home/second:/bin/sh\n"
        "bob:x:10001:10001::/home/bob:/bin/sh\n"
        "nohome:x:1002:1002:::/bin/sh\n"
        "last:x:1003:1003::/home/last";  // no line end
    struct Case {
        unsigned uid;
        std::string_view want;
    };
    const Case cases[] = {
        {0, "/root"},
        {1, "/usr/sbin"},
        {1000, "/home/ann"},   // the first of two lines with the id; the short line has no home
        {10001, "/home/bob"},  // the whole field is compared, not a prefix
        {100, ""},
        {1002, ""},
        {1003, "/home/last"},
    };
    for (const Case& c : cases) EXPECT_EQ(homeFromPasswd(passwd, c.uid), c.want) << c.uid;
    EXPECT_EQ(homeFromPasswd("", 0), "");
    EXPECT_EQ(homeFromPasswd("x:x:+0:0::/plus:/bin/sh\nx:x:0x0:0::/hex:/bin/sh\n", 0), "");
}

}  // namespace
}  // namespace vx::loader
