// The threads of this process, as the kernel lists them.
#ifndef TARSEL_TESTS_THREAD_COUNT_H
#define TARSEL_TESTS_THREAD_COUNT_H

#include <dirent.h>

namespace tarsel_test {

inline int ThreadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

}  // namespace tarsel_test

#endif  // TARSEL_TESTS_THREAD_COUNT_H
