#include "Reference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) {
        const size_t first = field.find_first_not_of(' ');
        fields.push_back(first == std::string::npos ? std::string() : field.substr(first));
    }
    return fields;
}

// A time field: "-" when the sample carried none.
bool ParseTime(const std::string& field, int64_t* pValue)
{
    if (field == "-")
        return false;
    *pValue = std::strtoll(field.c_str(), nullptr, 10);
    return true;
}

std::string TimesText(const DeliveredSample& s)
{
    char text[160];
    std::snprintf(text, sizeof(text), "time %s%lld..%s%lld media %s%lld..%lld flags %s%s",
                  s.bTime ? "" : "(none)", (long long)s.rtStart, s.bStop ? "" : "(none)",
                  (long long)s.rtStop, s.bMediaTime ? "" : "(none)", (long long)s.llMediaStart,
                  (long long)s.llMediaStop, s.bSyncPoint ? "S" : "", s.bDiscontinuity ? "D" : "");
    return text;
}

bool SameTimes(const DeliveredSample& a, const DeliveredSample& b)
{
    if (a.bTime != b.bTime || a.bStop != b.bStop || a.bMediaTime != b.bMediaTime)
        return false;
    if (a.bTime && a.rtStart != b.rtStart)
        return false;
    if (a.bStop && a.rtStop != b.rtStop)
        return false;
    if (a.bMediaTime && (a.llMediaStart != b.llMediaStart || a.llMediaStop != b.llMediaStop))
        return false;
    return a.bSyncPoint == b.bSyncPoint && a.bDiscontinuity == b.bDiscontinuity;
}

// The largest difference between two runs of little-endian signed 16-bit samples.
int MaxSampleDiff16(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int nMax = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        const int va = int16_t(uint16_t(a[i] | (a[i + 1] << 8)));
        const int vb = int16_t(uint16_t(b[i] | (b[i + 1] << 8)));
        nMax = std::max(nMax, std::abs(va - vb));
    }
    return nMax;
}

}  // namespace

bool ReadReference(const std::string& logPath, const std::string& rawPath, const std::string& pin,
                   std::vector<DeliveredSample>* pSamples, std::string* pError)
{
    std::ifstream log(logPath);
    if (!log) {
        *pError = logPath + ": cannot be read";
        return false;
    }
    std::ifstream raw(rawPath, std::ios::binary);
    if (!raw) {
        *pError = rawPath + ": cannot be read";
        return false;
    }
    pSamples->clear();
    std::string line;
    while (std::getline(log, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // pin, sample, start, stop, media start, media stop, flags, size, md5[, frame n]
        // (the video pin's samples carry the movie's frame number last)
        const std::vector<std::string> f = SplitFields(line);
        if (f.size() < 2 || f[0] != pin || f[1] != "sample")
            continue;
        if (f.size() != 9 && !(f.size() == 10 && f[9].rfind("frame ", 0) == 0)) {
            *pError = logPath + ": a sample line with " + std::to_string(f.size()) + " fields";
            return false;
        }
        DeliveredSample s;
        s.bTime = ParseTime(f[2], &s.rtStart);
        s.bStop = ParseTime(f[3], &s.rtStop);
        s.bMediaTime = ParseTime(f[4], &s.llMediaStart);
        ParseTime(f[5], &s.llMediaStop);
        s.bSyncPoint = f[6].find('S') != std::string::npos;
        s.bDiscontinuity = f[6].find('D') != std::string::npos;
        const long cb = std::strtol(f[7].c_str(), nullptr, 10);
        if (cb < 0) {
            *pError = logPath + ": a sample of negative size";
            return false;
        }
        s.data.resize(size_t(cb));
        if (cb > 0 && !raw.read(reinterpret_cast<char*>(s.data.data()), cb)) {
            *pError = rawPath + ": shorter than the log's samples";
            return false;
        }
        pSamples->push_back(std::move(s));
    }
    if (raw.peek() != std::char_traits<char>::eof()) {
        *pError = rawPath + ": longer than the log's samples";
        return false;
    }
    return true;
}

bool WriteReference(const std::string& logPath, const std::string& rawPath, const std::string& pin,
                    const std::vector<DeliveredSample>& samples)
{
    std::ofstream log(logPath);
    std::ofstream raw(rawPath, std::ios::binary);
    log << "#format: qtsource framemd5 1\n";
    for (const DeliveredSample& s : samples) {
        const auto time = [](bool bSet, int64_t v) { return bSet ? std::to_string(v) : "-"; };
        const char* flags = s.bSyncPoint ? (s.bDiscontinuity ? "SD" : "S")
                                         : (s.bDiscontinuity ? "D" : "-");
        log << pin << ", sample, " << time(s.bTime, s.rtStart) << ", " << time(s.bStop, s.rtStop)
            << ", " << time(s.bMediaTime, s.llMediaStart) << ", "
            << time(s.bMediaTime, s.llMediaStop) << ", " << flags << ", " << s.data.size()
            << ", -\n";
        raw.write(reinterpret_cast<const char*>(s.data.data()), std::streamsize(s.data.size()));
    }
    return bool(log.flush()) && bool(raw.flush());
}

double Psnr(const uint8_t* pa, const uint8_t* pb, size_t cb)
{
    double dSum = 0;
    for (size_t i = 0; i < cb; ++i) {
        const double d = double(pa[i]) - double(pb[i]);
        dSum += d * d;
    }
    if (dSum == 0 || cb == 0)
        return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 / (dSum / double(cb)));
}

std::vector<std::string> CompareSamples(const std::vector<DeliveredSample>& got,
                                        const std::vector<DeliveredSample>& expected,
                                        const Tolerance& tolerance, bool bVideo, double* pWorst)
{
    std::vector<std::string> findings;
    *pWorst = bVideo ? std::numeric_limits<double>::infinity() : 0.0;
    if (got.size() != expected.size())
        findings.push_back(std::to_string(got.size()) + " samples arrived, the Linux build gave " +
                           std::to_string(expected.size()));
    const size_t n = std::min(got.size(), expected.size());
    for (size_t i = 0; i < n && findings.size() < 12; ++i) {
        const DeliveredSample& g = got[i];
        const DeliveredSample& e = expected[i];
        const std::string where = "sample " + std::to_string(i) + ": ";
        if (!SameTimes(g, e))
            findings.push_back(where + TimesText(g) + ", expected " + TimesText(e));
        if (g.data.size() != e.data.size()) {
            findings.push_back(where + std::to_string(g.data.size()) + " bytes, expected " +
                               std::to_string(e.data.size()));
            continue;
        }
        if (bVideo) {
            const double dPsnr = Psnr(g.data.data(), e.data.data(), g.data.size());
            *pWorst = std::min(*pWorst, dPsnr);
            const bool bExact = tolerance.dMinPsnr == 0;
            if ((bExact && std::isfinite(dPsnr)) || (!bExact && dPsnr < tolerance.dMinPsnr)) {
                char text[96];
                std::snprintf(text, sizeof(text), "PSNR %.2f dB, needs %s", dPsnr,
                              bExact ? "equal bytes" : std::to_string(tolerance.dMinPsnr).c_str());
                findings.push_back(where + text);
            }
        } else if (tolerance.wBitsPerSample == 16 && tolerance.nMaxSampleDiff > 0) {
            const int nDiff = MaxSampleDiff16(g.data, e.data);
            *pWorst = std::max(*pWorst, double(nDiff));
            if (nDiff > tolerance.nMaxSampleDiff)
                findings.push_back(where + "a sample differs by " + std::to_string(nDiff));
        } else if (g.data != e.data) {
            *pWorst = std::max(*pWorst, 1.0);
            findings.push_back(where + "the PCM differs");
        }
    }
    return findings;
}
