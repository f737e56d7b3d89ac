// Start-up, handles, FSSpec records and movie files: the calls around the movie itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <climits>
#include <filesystem>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "movie_test_support.h"
#include "quicktime/MacMemory.h"
#include "quicktime/Movies.h"
#include "quicktime/QTML.h"
#include "quicktime/QTMLTesting.h"
#include "quicktime/QTSourceDiagnostics.h"
#include "quicktime/mov/file_reader.h"
#include "quicktime/mov/movie_model.h"

namespace {

using qtfixture::FourCC;

bool EnvironmentFails()
{
    const char* v = std::getenv("QTSOURCE_QTML_FAIL");
    return v && std::strcmp(v, "1") == 0;
}

TEST(Qtml, NestedStartUpsAreCounted)
{
    if (EnvironmentFails())
        GTEST_SKIP() << "QTSOURCE_QTML_FAIL is set";
    const SInt32 qtml0 = QTMLGetStartupCountForTesting();
    const SInt32 movies0 = QTMLGetEnterMoviesCountForTesting();
    ASSERT_EQ(InitializeQTML(0), noErr);
    ASSERT_EQ(EnterMovies(), noErr);
    ASSERT_EQ(InitializeQTML(kInitializeQTMLNoSoundFlag), noErr);
    ASSERT_EQ(EnterMovies(), noErr);
    EXPECT_EQ(QTMLGetStartupCountForTesting(), qtml0 + 2);
    EXPECT_EQ(QTMLGetEnterMoviesCountForTesting(), movies0 + 2);
    ExitMovies();
    TerminateQTML();
    // The inner shutdown leaves the outer start-up working.
    EXPECT_EQ(QTMLGetStartupCountForTesting(), qtml0 + 1);
    EXPECT_EQ(EnterMovies(), noErr);
    ExitMovies();
    ExitMovies();
    TerminateQTML();
    EXPECT_EQ(QTMLGetStartupCountForTesting(), qtml0);
    EXPECT_EQ(QTMLGetEnterMoviesCountForTesting(), movies0);
}

TEST(Qtml, EnterMoviesNeedsQtml)
{
    ASSERT_EQ(QTMLGetStartupCountForTesting(), 0);
    EXPECT_EQ(EnterMovies(), movieToolboxUninitialized);
    EXPECT_EQ(GetMoviesError(), movieToolboxUninitialized);
}

TEST(Qtml, StartUpCanBeMadeToFail)
{
    QTMLSetStartupFailureForTesting(true);
    const SInt32 before = QTMLGetStartupCountForTesting();
    EXPECT_EQ(InitializeQTML(0), fnfErr);
    EXPECT_EQ(QTMLGetStartupCountForTesting(), before);
    QTMLSetStartupFailureForTesting(false);
    if (!EnvironmentFails()) {
        EXPECT_EQ(InitializeQTML(0), noErr);
        TerminateQTML();
    }
}

TEST(QtmlEnvironment, FailsWhenTheEnvironmentSaysSo)
{
    if (!EnvironmentFails())
        GTEST_SKIP() << "run by the quicktime_qtml_environment_failure test with QTSOURCE_QTML_FAIL=1";
    EXPECT_EQ(InitializeQTML(0), fnfErr);
    EXPECT_EQ(QTMLGetStartupCountForTesting(), 0);
    EXPECT_EQ(EnterMovies(), movieToolboxUninitialized);
}

TEST(Qtml, CountsStayExactUnderConcurrentStartUps)
{
    if (EnvironmentFails())
        GTEST_SKIP() << "QTSOURCE_QTML_FAIL is set";
    const SInt32 before = QTMLGetStartupCountForTesting();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&failures] {
            for (int i = 0; i < 2000; ++i) {
                if (InitializeQTML(0) != noErr || EnterMovies() != noErr)
                    ++failures;
                ExitMovies();
                TerminateQTML();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(QTMLGetStartupCountForTesting(), before);
    EXPECT_EQ(QTMLGetEnterMoviesCountForTesting(), 0);
}

TEST(MoviesError, IsKeptPerThreadAndResetByReading)
{
    ClearMoviesStickyError();
    GetMovieTimeScale(nullptr);
    OSErr seenByOther = 1, otherAfterFailing = 1;
    std::thread other([&] {
        seenByOther = GetMoviesError();
        SetMovieTimeScale(nullptr, 600);
        otherAfterFailing = GetMoviesError();
    });
    other.join();
    EXPECT_EQ(seenByOther, noErr);
    EXPECT_EQ(otherAfterFailing, invalidMovie);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
    EXPECT_EQ(GetMoviesError(), noErr) << "reading the error resets it";
    // A later success clears the current error but not the sticky one.
    Handle h = NewHandle(0);
    GetMediaSampleDescription(nullptr, 1, reinterpret_cast<SampleDescriptionHandle>(h));
    EXPECT_EQ(GetMoviesError(), invalidMedia);
    DisposeHandle(h);
    EXPECT_EQ(GetMoviesStickyError(), invalidMovie);
    ClearMoviesStickyError();
    EXPECT_EQ(GetMoviesStickyError(), noErr);
}

TEST(Handles, SizesContentsAndErrors)
{
    Handle h = NewHandle(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 0);
    SetHandleSize(h, 5);
    ASSERT_EQ(MemError(), noErr);
    std::memcpy(*h, "abcde", 5);
    SetHandleSize(h, 4000);
    ASSERT_EQ(GetHandleSize(h), 4000);
    EXPECT_EQ(std::memcmp(*h, "abcde", 5), 0);
    EXPECT_EQ((*h)[3999], 0) << "grown bytes are zero";
    SetHandleSize(h, 2);
    EXPECT_EQ(GetHandleSize(h), 2);
    EXPECT_EQ((*h)[1], 'b');
    HLock(h);
    SetHandleSize(h, 100);
    EXPECT_EQ(MemError(), memLockedErr);
    EXPECT_EQ(GetHandleSize(h), 2);
    HUnlock(h);
    SetHandleSize(h, 100);
    EXPECT_EQ(MemError(), noErr);
    SetHandleSize(h, -1);
    EXPECT_EQ(MemError(), paramErr);
    DisposeHandle(h);

    Handle clear = NewHandleClear(36);
    ASSERT_NE(clear, nullptr);
    for (int i = 0; i < 36; ++i)
        ASSERT_EQ((*clear)[i], 0);
    DisposeHandle(clear);

    EXPECT_EQ(GetHandleSize(nullptr), 0);
    EXPECT_EQ(MemError(), nilHandleErr);
    EXPECT_EQ(NewHandle(-1), nullptr);
    EXPECT_EQ(MemError(), paramErr);
}

class MovieFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!session.ok())
            GTEST_SKIP() << "QuickTime start-up is switched off";
        qtfixture::Movie m;
        m.tracks.push_back(qtfixture::VideoTrack(32, 24, 24, 600, 20, 5));
        path = dir.Path("five.mov");
        ASSERT_TRUE(qtfixture::WriteFile(path, qtfixture::WriteMovie(m)));
        ASSERT_EQ(NativePathNameToFSSpec(path.data(), &fileSpec, 0), noErr);
    }

    qttest::QuickTimeSession session;
    qttest::ScratchDir dir;
    std::string path;
    FSSpec fileSpec{};
};

TEST_F(MovieFiles, FsSpecCarriesThePath)
{
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fileSpec.name + 1), fileSpec.name[0]), path);
    FSSpec missing;
    std::string nowhere = dir.Path("missing.mov");
    EXPECT_EQ(NativePathNameToFSSpec(nowhere.data(), &missing, 0), fnfErr);
    SInt16 ref = 7;
    EXPECT_EQ(OpenMovieFile(&missing, &ref, fsRdPerm), fnfErr);
    EXPECT_EQ(ref, 0);
    EXPECT_EQ(NativePathNameToFSSpec(path.data(), &missing, 1), paramErr);
    // A path longer than the 255 bytes of the name still has an FSSpec: a missing one is not
    // found, an existing one opens; past the platform's limit there is none.
    std::string longMissing = dir.Path(std::string(250, 'x')) + "/" + std::string(50, 'y');
    EXPECT_EQ(NativePathNameToFSSpec(longMissing.data(), &missing, 0), fnfErr);
    const std::string longFolder = dir.Path(std::string(250, 'x'));
    std::filesystem::create_directories(longFolder);
    std::string longPath = longFolder + "/five.mov";
    std::filesystem::copy_file(path, longPath);
    FSSpec longSpec;
    ASSERT_EQ(NativePathNameToFSSpec(longPath.data(), &longSpec, 0), noErr);
    const SInt32 parID = longSpec.parID;  // a packed field: read into an aligned value
    EXPECT_NE(parID, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(longSpec.name + 1), longSpec.name[0]),
              longPath.substr(longPath.size() - 255));
    SInt16 longRef = 0;
    ASSERT_EQ(OpenMovieFile(&longSpec, &longRef, fsRdPerm), noErr);
    EXPECT_EQ(CloseMovieFile(longRef), noErr);
    std::string overLimit = dir.Path(std::string(PATH_MAX, 'z'));
    EXPECT_EQ(NativePathNameToFSSpec(overLimit.data(), &missing, 0), bdNamErr);
    std::string empty;
    EXPECT_EQ(NativePathNameToFSSpec(empty.data(), &missing, 0), bdNamErr);
}

TEST_F(MovieFiles, ReadOnlyFileRefusesWritePermissionAndOpensForReading)
{
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    SInt16 ref = 0;
    EXPECT_EQ(OpenMovieFile(&fileSpec, &ref, fsRdWrPerm), permErr);
    EXPECT_EQ(OpenMovieFile(&fileSpec, &ref, fsWrPerm), permErr);
    ASSERT_EQ(OpenMovieFile(&fileSpec, &ref, fsCurPerm), noErr) << "the permission the file allows";
    EXPECT_EQ(CloseMovieFile(ref), noErr);
    ASSERT_EQ(OpenMovieFile(&fileSpec, &ref, fsRdPerm), noErr);
    EXPECT_NE(ref, 0);
    Movie movie = nullptr;
    SInt16 resId = 0;
    ASSERT_EQ(NewMovieFromFile(&movie, ref, &resId, nullptr, newMovieActive, nullptr), noErr);
    EXPECT_EQ(resId, movieInDataForkResID);
    EXPECT_TRUE(GetMovieActive(movie));
    EXPECT_EQ(CloseMovieFile(ref), noErr);
    DisposeMovie(movie);
}

TEST_F(MovieFiles, WritableFileOpensReadWriteAndIsNotChanged)
{
    const std::string before = qttest::ReadWholeFile(path);
    const auto stamp = std::filesystem::last_write_time(path);
    SInt16 ref = 0;
    ASSERT_EQ(OpenMovieFile(&fileSpec, &ref, fsRdWrPerm), noErr);
    Movie movie = nullptr;
    ASSERT_EQ(NewMovieFromFile(&movie, ref, nullptr, nullptr, 0, nullptr), noErr);
    EXPECT_FALSE(GetMovieActive(movie));
    CloseMovieFile(ref);
    DisposeMovie(movie);
    EXPECT_EQ(qttest::ReadWholeFile(path), before);
    EXPECT_EQ(std::filesystem::last_write_time(path), stamp);
}

TEST_F(MovieFiles, MovieOutlivesItsClosedFile)
{
    SInt16 ref = 0;
    ASSERT_EQ(OpenMovieFile(&fileSpec, &ref, fsRdPerm), noErr);
    Movie movie = nullptr;
    ASSERT_EQ(NewMovieFromFile(&movie, ref, nullptr, nullptr, newMovieActive, nullptr), noErr);
    ASSERT_EQ(CloseMovieFile(ref), noErr);
    EXPECT_EQ(CloseMovieFile(ref), rfNumErr) << "a closed reference number is gone";
    Movie again = nullptr;
    EXPECT_EQ(NewMovieFromFile(&again, ref, nullptr, nullptr, 0, nullptr), rfNumErr);
    EXPECT_EQ(again, nullptr);
    // The movie still answers from its own access to the file.
    const auto walk = qttest::WalkInterestingTimes(movie, FourCC("vide"));
    EXPECT_EQ(walk.size(), 5u);
    Track track = GetMovieIndTrack(movie, 1);
    Handle h = NewHandle(0);
    GetMediaSampleDescription(GetTrackMedia(track), 1, reinterpret_cast<SampleDescriptionHandle>(h));
    EXPECT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 86);
    DisposeHandle(h);
    DisposeMovie(movie);
}

TEST_F(MovieFiles, TwoThreadsUseTwoMoviesOfOneFile)
{
    SInt16 ref = 0;
    ASSERT_EQ(OpenMovieFile(&fileSpec, &ref, fsRdPerm), noErr);
    Movie movies[2] = {nullptr, nullptr};
    for (Movie& m : movies)
        ASSERT_EQ(NewMovieFromFile(&m, ref, nullptr, nullptr, newMovieActive, nullptr), noErr);
    CloseMovieFile(ref);
    std::vector<qttest::Interval> walks[2];
    std::string firstSamples[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 200; ++round) {
                SetMovieTimeScale(movies[i], i ? 44100 : 600);
                walks[i] = qttest::WalkInterestingTimes(movies[i], FourCC("vide"));
                SetMovieTimeScale(movies[i], 600);
                const auto& table = movies[i]->tracks[0]->media.samples;
                std::string bytes(table.Size(0), '\0');
                movies[i]->file->ReadAt(table.Offset(0), bytes.data(), bytes.size());
                firstSamples[i] = bytes;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(walks[0].size(), 5u);
    EXPECT_EQ(walks[1].size(), 5u);
    EXPECT_EQ(walks[1][1].start, 20 * 44100 / 600);
    EXPECT_EQ(firstSamples[0], firstSamples[1]);
    EXPECT_EQ(firstSamples[0].size(), 32u * 24 * 3);
    for (Movie m : movies)
        DisposeMovie(m);
}

TEST_F(MovieFiles, OtherResourceIdsDoNotExist)
{
    SInt16 ref = 0;
    ASSERT_EQ(OpenMovieFile(&fileSpec, &ref, fsRdPerm), noErr);
    Movie movie = nullptr;
    SInt16 resId = 128;
    EXPECT_EQ(NewMovieFromFile(&movie, ref, &resId, nullptr, 0, nullptr), resNotFound);
    EXPECT_EQ(movie, nullptr);
    resId = movieInDataForkResID;
    EXPECT_EQ(NewMovieFromFile(&movie, ref, &resId, nullptr, 0, nullptr), noErr);
    CloseMovieFile(ref);
    DisposeMovie(movie);
}

TEST_F(MovieFiles, NotAMovieIsReportedWithItsReason)
{
    const std::string text = dir.Path("text.mov");
    ASSERT_TRUE(qtfixture::WriteFile(text, std::string(100, 'x')));
    qttest::OpenedMovie opened;
    const OSErr err = opened.Open(text);
    EXPECT_NE(err, noErr);
    EXPECT_EQ(opened.movie, nullptr);
    EXPECT_EQ(GetMoviesError(), err);
    EXPECT_NE(std::string(QTSourceGetLastErrorText()).find(text), std::string::npos);
}

} // namespace

namespace {

// Names that are no movie file, and names that cannot be converted: each refused at once with
// its own error and a reason that says which. A valid movie sits under every name that is a
// file, so only the name or the kind can be what is refused.
TEST_F(MovieFiles, OnlyRegularFilesWithConvertibleNamesOpen)
{
    const std::string movie = qttest::ReadWholeFile(path);
    const std::string fifo = dir.Path("pipe.mov");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.Path("folder.mov");
    std::filesystem::create_directory(folder);
    struct Case {
        const char* what;
        std::string name;
        bool writeMovie;
        OSErr expected;
        const char* reason;
    } cases[] = {
        {"a FIFO", fifo, false, notAFileErr, "is a FIFO, not a regular file"},
        {"a folder", folder, false, notAFileErr, "is a folder, not a regular file"},
        {"a device", "/dev/null", false, notAFileErr, "is a device, not a regular file"},
        {"a stray byte", dir.Path("five\xff.mov"), true, bdNamErr, "cannot be converted"},
        {"a surrogate", dir.Path("\xed\xa0\x80.mov"), true, bdNamErr, "cannot be converted"},
        {"an overlong slash", dir.Path("\xc0\xaf.mov"), true, bdNamErr, "cannot be converted"},
        {"a cut sequence", dir.Path("f\xc3.mov"), true, bdNamErr, "cannot be converted"},
        {"UTF-8", dir.Path("f\xc3\xbcnf \xe6\x98\xa0\xe7\x94\xbb \xf0\x9f\x8e\xac.mov"), true, noErr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.writeMovie) {
            ASSERT_TRUE(qtfixture::WriteFile(c.name, movie));
        }
        std::string name = c.name;
        FSSpec fileSpec{};
        ASSERT_EQ(NativePathNameToFSSpec(name.data(), &fileSpec, 0), noErr);
        for (SInt8 permission : {fsRdPerm, fsRdWrPerm}) {
            SInt16 ref = 7;
            const OSErr err = OpenMovieFile(&fileSpec, &ref, permission);
            EXPECT_EQ(err, c.expected);
            if (err == noErr) {
                CloseMovieFile(ref);
                continue;
            }
            EXPECT_EQ(ref, 0);
            EXPECT_NE(std::string(QTSourceGetLastErrorText()).find(c.reason), std::string::npos)
                << QTSourceGetLastErrorText();
        }
    }
}

// The file reader checks the kind on the descriptor it opened, without blocking: a FIFO
// swapped in after the name was checked is refused, not waited on for a writer.
TEST_F(MovieFiles, TheFileReaderRefusesAFifoWithoutWaiting)
{
    const std::string fifo = dir.Path("swapped.mov");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    mov::FileOpenFailure failure = mov::FileOpenFailure::None;
    EXPECT_EQ(mov::DiskFileReader::Open(fifo, &failure), nullptr);
    EXPECT_EQ(failure, mov::FileOpenFailure::NotRegular);
    auto reader = mov::DiskFileReader::Open(path, &failure);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(failure, mov::FileOpenFailure::None);
    EXPECT_EQ(reader->Size(), qttest::ReadWholeFile(path).size());
    EXPECT_EQ(mov::DiskFileReader::Open(dir.Path("missing.mov"), &failure), nullptr);
    EXPECT_EQ(failure, mov::FileOpenFailure::CannotRead);
}

} // namespace
