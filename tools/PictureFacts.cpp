#include "tools/PictureFacts.h"

#include "reader/VideoMastering.h"

#include <algorithm>
#include <cstdio>

#include "dshow/dxva.h"
#include "dshow/mfobjects.h"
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

// Names of the dwControlFlags fields' values (Media Foundation's, which include DXVA's).
const char* MatrixName(DWORD code, DWORD dwTransfer)
{
    switch (code) {
    case MFVideoTransferMatrix_BT709: return "BT.709";
    case MFVideoTransferMatrix_BT601: return "BT.601";
    case MFVideoTransferMatrix_SMPTE240M: return "SMPTE 240M";
    case MFVideoTransferMatrix_BT2020_10:
    case MFVideoTransferMatrix_BT2020_12:
        // The constant-luminance kind shares the matrix number and is told by its transfer.
        return dwTransfer == MFVideoTransFunc_2020_const ? "BT.2020 constant luminance"
                                                         : "BT.2020 non-constant luminance";
    default: return "unknown";
    }
}

const char* PrimariesName(DWORD code)
{
    switch (code) {
    case MFVideoPrimaries_BT709: return "BT.709";
    case MFVideoPrimaries_BT470_2_SysM: return "BT.470 M";
    case MFVideoPrimaries_BT470_2_SysBG: return "BT.470 BG";
    case MFVideoPrimaries_SMPTE170M: return "SMPTE 170M";
    case MFVideoPrimaries_SMPTE240M: return "SMPTE 240M";
    case MFVideoPrimaries_EBU3213: return "EBU 3213";
    case MFVideoPrimaries_SMPTE_C: return "SMPTE C";
    case MFVideoPrimaries_BT2020: return "BT.2020";
    case MFVideoPrimaries_XYZ: return "CIE XYZ (SMPTE ST 428)";
    case MFVideoPrimaries_DCI_P3: return "DCI-P3";
    case MFVideoPrimaries_ACES: return "ACES";
    case MFVideoPrimaries_Display_P3: return "Display P3";
    default: return "unknown";
    }
}

const char* TransferName(DWORD code)
{
    switch (code) {
    case MFVideoTransFunc_10: return "linear";
    case MFVideoTransFunc_18: return "gamma 1.8";
    case MFVideoTransFunc_20: return "gamma 2.0";
    case MFVideoTransFunc_22: return "gamma 2.2";
    case MFVideoTransFunc_709: return "BT.709";
    case MFVideoTransFunc_240M: return "SMPTE 240M";
    case MFVideoTransFunc_sRGB: return "sRGB";
    case MFVideoTransFunc_28: return "gamma 2.8";
    case MFVideoTransFunc_Log_100: return "log 100:1";
    case MFVideoTransFunc_Log_316: return "log 316:1";
    case MFVideoTransFunc_709_sym: return "BT.709 symmetric (xvYCC)";
    case MFVideoTransFunc_2020_const: return "BT.2020 constant luminance";
    case MFVideoTransFunc_2020: return "BT.2020";
    case MFVideoTransFunc_26: return "gamma 2.6";
    case MFVideoTransFunc_2084: return "PQ (SMPTE ST 2084)";
    case MFVideoTransFunc_HLG: return "HLG (ARIB STD-B67)";
    case MFVideoTransFunc_10_rel: return "linear (relative)";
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
                const DWORD dwPrimaries = (dw & DXVA_VideoPrimariesMask) >> DXVA_VideoPrimariesShift;
                const DWORD dwTransfer = (dw & DXVA_VideoTransFuncMask) >> DXVA_VideoTransFuncShift;
                std::string colour = std::string("matrix ") + MatrixName(dwMatrix, dwTransfer) + ", " +
                                     (dwRange == DXVA_NominalRange_0_255 ? "full range" : "video range") +
                                     ", primaries " + PrimariesName(dwPrimaries) + ", transfer " +
                                     TransferName(dwTransfer);
                if (!HasColourAtom(video.description))
                    colour += " (untagged: as the stream signals, else BT.709 from 720 lines up, BT.601 below)";
                facts.emplace_back("colour", colour);
                // The RGB types convert by the matrix and range alone: an HDR or wide-gamut
                // signal reaches them as coded, neither tone-mapped nor gamut-mapped.
                if (dwTransfer == MFVideoTransFunc_2084 || dwTransfer == MFVideoTransFunc_HLG) {
                    facts.emplace_back("hdr", std::string(TransferName(dwTransfer)) +
                                                  ": the RGB types carry the coded signal, with no tone mapping");
                    // What the video pin attaches to every sample (IMediaSideData).
                    const VideoMastering m = DescribeMastering(video.description.data(), video.description.size(),
                                                               dw, video.bStreamPixels ? &video.streamPixels : nullptr);
                    if (m.bMasteringDisplay)
                        facts.emplace_back("mastering display",
                                           Text("R %.4f,%.4f G %.4f,%.4f B %.4f,%.4f white %.4f,%.4f, ",
                                                m.primariesX[0], m.primariesY[0], m.primariesX[1], m.primariesY[1],
                                                m.primariesX[2], m.primariesY[2], m.whiteX, m.whiteY) +
                                               Text("%.4f to %.1f cd/m2", m.minLuminance, m.maxLuminance));
                    if (m.bLightLevel)
                        facts.emplace_back("content light level",
                                           Text("MaxCLL %.0f, MaxFALL %.0f cd/m2", double(m.maxContentLightLevel),
                                                double(m.maxFrameAverageLightLevel)));
                }
                else if (dwPrimaries == MFVideoPrimaries_BT2020 || dwPrimaries == MFVideoPrimaries_DCI_P3 ||
                         dwPrimaries == MFVideoPrimaries_Display_P3)
                    facts.emplace_back("hdr", std::string("none; wide gamut ") + PrimariesName(dwPrimaries) +
                                                  ": the RGB types carry it as coded, with no gamut mapping");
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
    // Sound samples that claimed far more than they decode to play as long as they decode.
    std::string damaged;
    for (const TrackProbe& track : probe.tracks)
        if (track.lDamagedDurations > 0)
            damaged += (damaged.empty() ? "" : ", ") + std::to_string(track.lTrackId);
    if (!damaged.empty())
        facts.emplace_back("damaged", "damaged sample durations in track " + damaged +
                                          " (played as long as the samples decode)");
    return facts;
}
