/*
 * Checks with real pipes that one Descriptor at a time owns a file descriptor, asking the kernel
 * through isOpen whether the number is still in use. Each pipe end is handed to a Descriptor,
 * which closes it.
 */
#include "platform/Descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>

namespace {

using platform::Descriptor;

// A number reused by a later open would also count as open, so check before opening anything new.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Has no destructor: closing here as well would hit numbers their Descriptor has already closed.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        read = ends[0];
        write = ends[1];
    }
};

TEST(Descriptor, MoveHandsTheDescriptorOverAndOnlyTheLastOwnerClosesIt) {
    const Pipe pipe;
    {
        Descriptor first(pipe.read);
        Descriptor second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), pipe.read);
        {
            Descriptor third;
            third = std::move(second);
            EXPECT_FALSE(second.valid());
        }
        EXPECT_FALSE(isOpen(pipe.read));
    }
    Descriptor target(pipe.write);
    Descriptor source(::dup(pipe.write));
    // Noted before the move, which empties source.
    const int copy = source.get();
    target = std::move(source);  // the held one closes
    EXPECT_FALSE(isOpen(pipe.write));
    EXPECT_TRUE(isOpen(copy));
}

TEST(Descriptor, ReleaseGivesUpWithoutClosingAndResetClosesTheOldOne) {
    const Pipe pipe;
    int released = -1;
    {
        Descriptor owner(pipe.read);
        released = owner.release();
        EXPECT_FALSE(owner.valid());
        EXPECT_FALSE(owner.close());  // nothing held
    }
    EXPECT_EQ(released, pipe.read);
    EXPECT_TRUE(isOpen(pipe.read));
    // Takes the released number back, since no Descriptor owns it after release().
    Descriptor owner(pipe.read);
    owner.reset(pipe.write);
    EXPECT_FALSE(isOpen(pipe.read));
    EXPECT_TRUE(isOpen(pipe.write));
    EXPECT_TRUE(owner.close());
    EXPECT_FALSE(isOpen(pipe.write));
}

}  // namespace
