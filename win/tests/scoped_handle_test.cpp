// The scoped handles: a failed open holds nothing whichever way it failed, and a held
// handle is closed exactly when its last holder lets it go (scope end, move-assignment,
// an out parameter), never by a holder it was moved out of or released from. A file
// opened with no sharing shows whether its handle is still open.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "win/scoped_handle.h"

namespace {

// Files in the test's own temp folder, removed when the test ends.
class ScopedHandleTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::wstring& path : made_) {
            (void)DeleteFileW(path.c_str());
        }
    }

    std::wstring NewFile() {
        wchar_t folder[MAX_PATH] = L"";
        wchar_t path[MAX_PATH] = L"";
        EXPECT_NE(GetTempPathW(MAX_PATH, folder), 0u);
        EXPECT_NE(GetTempFileNameW(folder, L"sh", 0, path), 0u);
        made_.push_back(path);
        return path;
    }

    // A handle that nobody else may share while it is open.
    static HANDLE OpenAlone(const std::wstring& path) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        return h;
    }

    // True while a handle from OpenAlone is still open on path.
    static bool Held(const std::wstring& path) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            return true;
        }
        CloseHandle(h);
        return false;
    }

private:
    std::vector<std::wstring> made_;
};

TEST_F(ScopedHandleTest, AFailedOpenHoldsNothingWhicheverWayItFailed) {
    const std::wstring missing = NewFile() + L".missing";
    struct Case {
        const char* call;
        HANDLE result;
    };
    const Case cases[] = {
        // CreateFile fails with INVALID_HANDLE_VALUE, which as a handle means this process.
        {"CreateFileW", CreateFileW(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)},
        {"OpenEventW", OpenEventW(SYNCHRONIZE, FALSE, L"launcher-scoped-handle-test-missing")},
    };
    for (const Case& c : cases) {
        win::ScopedHandle handle(c.result);
        EXPECT_FALSE(handle) << c.call;
        EXPECT_EQ(handle.Get(), nullptr) << c.call << ": callers test against null only";
        *handle.Receive() = INVALID_HANDLE_VALUE;  // an out parameter set to the failure
        EXPECT_FALSE(handle) << c.call;
    }
}

TEST_F(ScopedHandleTest, ClosesWhenTheLastHolderGoes) {
    const std::wstring path = NewFile();
    {
        win::ScopedHandle first(OpenAlone(path));
        ASSERT_TRUE(first);
        EXPECT_TRUE(Held(path));
        win::ScopedHandle second(std::move(first));
        EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): a moved-from holder is empty
        {
            win::ScopedHandle third;
            third = std::move(second);
        }
        EXPECT_FALSE(Held(path)) << "closed when the holder it was moved to went";
    }
    EXPECT_FALSE(Held(path));
}

TEST_F(ScopedHandleTest, TakingAnotherHandleClosesTheOneHeld) {
    const std::wstring a = NewFile();
    const std::wstring b = NewFile();
    const std::wstring c = NewFile();
    win::ScopedHandle handle(OpenAlone(a));
    win::ScopedHandle other(OpenAlone(b));

    handle = std::move(other);
    EXPECT_FALSE(Held(a)) << "move-assignment closes the handle it replaces";
    EXPECT_TRUE(Held(b));

    *handle.Receive() = OpenAlone(c);
    EXPECT_FALSE(Held(b)) << "an out parameter closes the handle held before";
    EXPECT_TRUE(Held(c));

    handle.Reset();
    EXPECT_FALSE(Held(c));
}

TEST_F(ScopedHandleTest, AReleasedHandleStaysOpen) {
    const std::wstring path = NewFile();
    HANDLE raw = nullptr;
    {
        win::ScopedHandle handle(OpenAlone(path));
        raw = handle.Release();
        EXPECT_FALSE(handle);
    }
    EXPECT_TRUE(Held(path)) << "the caller owns it now";
    win::ScopedHandle(raw).Reset();
    EXPECT_FALSE(Held(path));
}

}  // namespace
