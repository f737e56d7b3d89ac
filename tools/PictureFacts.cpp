#include "tools/PictureFacts.h"

#include <algorithm>
#include <cstdio>

#include "dshow/dxva.h"
#include "quicktime/ImageCompression.h"

namespace {

// printf-style text of numbers; every conversion in the format takes a double.
template <typename... Doubles>
std::string Text(const char* format, Doubles... values)
{
    char text[96];
    std::snprintf(text, sizeof text, format, double(values)...);
    return text;
}

const char* MatrixName(DWORD code)
{
    switch (code) {
    case DXVA_VideoTransferMatrix_BT709: return "BT.709";
    case DXVA_VideoTransferMatrix_BT601: return "BT.601";
    case DXVA_VideoTransferMatrix_SMPTE240M: return "SMPTE 240M";
    default: return "unknown";
    }
}

const char* PrimariesName(DWORD code)
{
    switch (code) {
    case DXVA_VideoPrimaries_BT709: return "BT.709";
    case DXVA_VideoPrimaries_BT470_2_SysM: return "BT.470 M";
    case DXVA_VideoPrimaries_BT470_2_SysBG: return "BT.470 BG";
    case DXVA_VideoPrimaries_SMPTE170M: return "SMPTE 170M";
    case DXVA_VideoPrimaries_SMPTE240M: return "SMPTE 240M";
    case DXVA_VideoPrimaries_EBU3213: return "EBU 3213";
    default: return "unknown";
    }
}

const char* TransferName(DWORD code)
{
    switch (code) {
    case DXVA_VideoTransFunc_10: return "linear";
    case DXVA_VideoTransFunc_22: return "gamma 2.2";
    case DXVA_VideoTransFunc_22_709: return "BT.709";
    case DXVA_VideoTransFunc_22_240M: return "SMPTE 240M";
    case DXVA_VideoTransFunc_22_8bit_sRGB: return "sRGB";
    case DXVA_VideoTransFunc_28: return "gamma 2.8";
    default: return "unknown";
    }
}

// True when the image description carries a 'colr' extension atom.
bool HasColourAtom(const std::vector<uint8_t>& description)
{
    size_t pos = sizeof(ImageDescription);
    while (pos + 8 <= description.size()) {
        const uint32_t cb = uint32_t(description[pos]) << 24 | uint32_t(description[pos + 1]) << 16 |
                            uint32_t(description[pos + 2]) << 8 | description[pos + 3];
        if (cb < 8 || cb > description.size() - pos)
            return false;
        if (std::string(description.begin() + long(pos) + 4, description.begin() + long(pos) + 8) == "colr")
            return true;
        pos += cb;
    }
    return false;
}

} // namespace

std::vector<Fact> PictureFacts(const MovieProbe& probe, const VIDEOINFOHEADER2* pvih2)
{
    std::vector<Fact> facts;
    const int iVideo = FirstEnabledVideoTrack(probe);
    if (iVideo >= 0) {
        const TrackProbe& video = probe.tracks[size_t(iVideo)];
        std::string rotation = std::to_string(video.sDegreesClockwise) + " degrees clockwise";
        if (video.bMirrored)
            rotation += ", mirrored";
        facts.emplace_back("rotation", rotation);
        if (pvih2 != nullptr) {
            const LONG lWidth = pvih2->rcSource.right - pvih2->rcSource.left;
            const LONG lHeight = pvih2->rcSource.bottom - pvih2->rcSource.top;
            // Pixel aspect: the picture's aspect over the pixels' count.
            const double dPixel = (double(pvih2->dwPictAspectRatioX) * lHeight) /
                                  (double(pvih2->dwPictAspectRatioY) * (lWidth > 0 ? lWidth : 1));
            facts.emplace_back("picture aspect", Text("%.0f:%.0f", double(pvih2->dwPictAspectRatioX),
                                                      double(pvih2->dwPictAspectRatioY)) +
                                                     " on " + std::to_string(lWidth) + "x" + std::to_string(lHeight) +
                                                     Text(" pixels (pixel aspect %.4f)", dPixel));
            const DWORD dw = pvih2->dwControlFlags;
            if (dw & AMCONTROL_COLORINFO_PRESENT) {
                const DWORD dwMatrix = (dw & DXVA_VideoTransferMatrixMask) >> DXVA_VideoTransferMatrixShift;
                const DWORD dwRange = (dw & DXVA_NominalRangeMask) >> DXVA_NominalRangeShift;
                std::string colour = std::string("matrix ") + MatrixName(dwMatrix) + ", " +
                                     (dwRange == DXVA_NominalRange_0_255 ? "full range" : "video range") +
                                     ", primaries " +
                                     PrimariesName((dw & DXVA_VideoPrimariesMask) >> DXVA_VideoPrimariesShift) +
                                     ", transfer " +
                                     TransferName((dw & DXVA_VideoTransFuncMask) >> DXVA_VideoTransFuncShift);
                if (!HasColourAtom(video.description))
                    colour += " (untagged: as the stream signals, else BT.709 from 720 lines up, BT.601 below)";
                facts.emplace_back("colour", colour);
            }
        }
    }
    long long llDeclared = 0;
    bool bCut = false;
    for (const TrackProbe& track : probe.tracks) {
        llDeclared = std::max(llDeclared, track.llDeclaredDuration);
        bCut = bCut || track.llDeclaredDuration > track.llTrackDuration;
    }
    if (bCut && probe.lTimeScale > 0)
        facts.emplace_back("cut", Text("plays %.3f of %.3f s", double(probe.llDuration) / probe.lTimeScale,
                                       double(llDeclared) / probe.lTimeScale));
    return facts;
}
