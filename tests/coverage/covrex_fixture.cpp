// Out-of-line pieces of the coverage test fixture.
#include "covrex_fixture.h"

#include <dirent.h>

namespace covtest {

std::vector<std::string> CovrexTest::listDir() const
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

}  // namespace covtest
