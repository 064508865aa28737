// brimshow web in a build without the page's engine (the npm packages were not
// installed when the build was configured): the command says so, and how to get it.
#include <cstdio>

#include "host/cli/commands.h"

int brimshow::command_web(int, char**) {
    std::fputs(
        "brimshow web: this brimshow was built without the page's DOS engine (the npm packages\n"
        "were not installed when the build was configured); run scripts/install-dependencies,\n"
        "then configure and build again.\n",
        stderr);
    return 1;
}
