// Loads the built libskarn.so as a caller would and resolves its exports.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

namespace {

struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};

class ExportTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        library.reset(dlopen(SKARN_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL));
        ASSERT_TRUE(library) << dlerror();
    }
    std::unique_ptr<void, LibraryCloser> library;
};

TEST_F(ExportTableTest, FrameResultObjectAndLogExportsResolve) {
    const char* names[] = {
        "getVersion", "openFM", "openFMBaud", "openFMStopBit", "closeFM", "setTcpTimeout",
        "rawRead", "rawWrite", "sendUnspecifiedData", "setAutoTwoLineItem", "isAutoTwoLineItem",
        "createResultObject", "destroyResultObject", "getResultObjectLength", "getResultObjectString",
        "setLogginOn", "setLogginOff", "setRawLogginOn", "seRawLogginOff",
    };
    for (const char* name : names)
        EXPECT_NE(dlsym(library.get(), name), nullptr) << name;
}

TEST_F(ExportTableTest, InternalsStayHidden) {
    // C++ names of the core (device, driver, logs) are not part of the interface.
    const char* hidden[] = {
        "_ZN5skarn9TcpDriver4openEv",
        "_ZN5skarn8FmDevice9sendFrameERNS_5FrameE",
        "_ZN5skarn7CallLog8instanceEv",
        "_ZN5skarn6RawLog8instanceEv",
    };
    for (const char* name : hidden)
        EXPECT_EQ(dlsym(library.get(), name), nullptr) << name;
}

TEST_F(ExportTableTest, VersionAndResultObjectThroughTheLoadedLibrary) {
    auto getVersion = reinterpret_cast<int (*)()>(dlsym(library.get(), "getVersion"));
    ASSERT_NE(getVersion, nullptr);
    EXPECT_EQ(getVersion(), 106);

    auto create = reinterpret_cast<void* (*)()>(dlsym(library.get(), "createResultObject"));
    auto length = reinterpret_cast<int (*)(const void*)>(dlsym(library.get(), "getResultObjectLength"));
    auto text = reinterpret_cast<const char* (*)(const void*)>(dlsym(library.get(), "getResultObjectString"));
    auto destroy = reinterpret_cast<void (*)(void*)>(dlsym(library.get(), "destroyResultObject"));
    ASSERT_TRUE(create && length && text && destroy);
    void* result = create();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(length(result), 0);
    EXPECT_STREQ(text(result), "");
    destroy(result);
    destroy(nullptr);
}

}  // namespace
