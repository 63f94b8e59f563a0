// The descriptor source's view of a regular file's size, which the shell's
// watch on a file being read relies on: believed while the file holds what
// was read, asked anew, and given up only for a file that holds more than
// its size says. Links the io layer and the codec alone.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "descriptor.h"

namespace {

// A file of n bytes in the test's temporary folder, open for reading.
struct File {
    explicit File(std::size_t n) {
        char name[] = "/tmp/io_test.XXXXXX";
        fd = mkstemp(name);
        path = name;
        const std::string bytes(n, 'x');
        EXPECT_EQ(write(fd, bytes.data(), n), static_cast<ssize_t>(n));
        EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    }
    ~File() {
        close(fd);
        unlink(path.c_str());
    }
    int fd = -1;
    std::string path;
};

// A file cut below what was read, but not below what its reader has used,
// stays watched when the next read finds its end: the cut may yet take
// bytes the image needs, so the size is still asked. (A reader that gave
// up the size there let a run succeed on rows from bytes the file no
// longer held.)
TEST(DescriptorSource, FileCutBelowWhatWasReadStaysWatchedAtItsEnd) {
    File file(30000);
    vorlim::DescriptorSource source(file.fd);
    ASSERT_TRUE(source.size_known());
    unsigned char buffer[65536];
    ASSERT_EQ(source.read(buffer, sizeof buffer), 30000);
    ASSERT_EQ(ftruncate(file.fd, 27000), 0);
    EXPECT_EQ(source.size(), 27000u);
    EXPECT_EQ(source.read(buffer, sizeof buffer), 0);
    EXPECT_TRUE(source.size_known());
    EXPECT_EQ(source.size(), 27000u);
}

// A file that gives more than its size said (it grew, or its size is
// wrong, as in /proc) has an unknown size from then on.
TEST(DescriptorSource, FileThatGivesMoreThanItsSizeHasAnUnknownSize) {
    File file(1000);
    vorlim::DescriptorSource source(file.fd);
    ASSERT_TRUE(source.size_known());
    unsigned char buffer[4096];
    ASSERT_EQ(source.read(buffer, 500), 500);
    const std::string more(1000, 'y');
    ASSERT_EQ(pwrite(file.fd, more.data(), more.size(), 1000), 1000);
    // Still within the size first seen: nothing to doubt yet.
    EXPECT_TRUE(source.size_known());
    ASSERT_EQ(source.read(buffer, sizeof buffer), 1500);
    // The size, asked again, covers what was read: believed still.
    EXPECT_TRUE(source.size_known());
    EXPECT_EQ(source.size(), 2000u);
}

}  // namespace
