// What the Linux build delivered for one movie, one layout and one start position, and the
// comparison of a Windows run against it. The Linux `qtsource play` tool writes each pin's
// samples back to back (--video/--audio with a raw name) and one framemd5 line per event; the
// lines give each sample's times, flags and size, which split the raw file into samples.
//
// Plain C++ with no Windows types, so the same comparison reads the same files on both sides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One delivered sample as a sink saw it: the times exactly as the sample carried them.
struct DeliveredSample {
    bool bTime = false;            // GetTime succeeded
    bool bStop = false;            // ... and gave a stop time
    bool bMediaTime = false;       // GetMediaTime succeeded
    int64_t rtStart = 0, rtStop = 0;            // 100 ns, relative to the segment
    int64_t llMediaStart = 0, llMediaStop = 0;  // the pin's media times
    bool bSyncPoint = false;
    bool bDiscontinuity = false;
    std::vector<uint8_t> data;
};

// Reads the samples of pin `pin` ("Video" or "Audio") from a framemd5 log and the pin's raw
// output. False with *pError set when the files are missing or disagree in size.
bool ReadReference(const std::string& logPath, const std::string& rawPath, const std::string& pin,
                   std::vector<DeliveredSample>* pSamples, std::string* pError);

// Writes samples in the form ReadReference reads (the MD5 field left as "-").
bool WriteReference(const std::string& logPath, const std::string& rawPath, const std::string& pin,
                    const std::vector<DeliveredSample>& samples);

// How closely the data must agree.
struct Tolerance {
    // Video: 0 for bytes equal; otherwise the lowest PSNR in dB any frame may have, computed over
    // the frame's bytes as 8-bit values.
    double dMinPsnr = 0;
    // Sound: the largest difference allowed between two 16-bit samples (0: bytes equal).
    int nMaxSampleDiff = 0;
    int wBitsPerSample = 16;
};

// Compares a run with the reference: same count, same times and flags, data within tolerance.
// Returns the findings, one line each; empty when they agree. *pWorst gets the lowest PSNR
// (video) or the largest sample difference (sound) seen, for the log.
std::vector<std::string> CompareSamples(const std::vector<DeliveredSample>& got,
                                        const std::vector<DeliveredSample>& expected,
                                        const Tolerance& tolerance, bool bVideo, double* pWorst);

// PSNR in dB of two equally long byte arrays; infinity when they are equal.
double Psnr(const uint8_t* pa, const uint8_t* pb, size_t cb);
