// Sample descriptions of the Image Compression Manager and the codec and pixel-format codes.
//
// Every description that GetMediaSampleDescription hands out is laid out as the structure
// here, fields in native byte order, followed by the extension atoms of the file's entry
// exactly as stored (big-endian atoms such as 'avcC' or 'esds'); descSize is the whole length.
#pragma once

#include "quicktime/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 2)

typedef OSType CodecType;
typedef UInt32 CodecQ;

// A 3 x 3 transformation: rows of (a, b, u), (c, d, v), (tx, ty, w); a, b, c, d, tx and ty are
// 16.16 fixed point, u, v and w 2.30. A point (x, y) goes to (a x + c y + tx, b x + d y + ty).
typedef struct MatrixRecord {
    Fixed matrix[3][3];
} MatrixRecord;
typedef MatrixRecord* MatrixRecordPtr;

// The header every sample description starts with.
typedef struct SampleDescription {
    SInt32 descSize;
    OSType dataFormat;
    SInt32 resvd1;
    SInt16 resvd2;
    SInt16 dataRefIndex;
} SampleDescription;
typedef SampleDescription* SampleDescriptionPtr;
typedef SampleDescriptionPtr* SampleDescriptionHandle;

typedef struct ImageDescription {
    SInt32 idSize;
    CodecType cType;
    SInt32 resvd1;
    SInt16 resvd2;
    SInt16 dataRefIndex;
    SInt16 version;
    SInt16 revisionLevel;
    SInt32 vendor;
    CodecQ temporalQuality;
    CodecQ spatialQuality;
    SInt16 width;
    SInt16 height;
    Fixed hRes;
    Fixed vRes;
    SInt32 dataSize;
    SInt16 frameCount;
    Str31 name;
    SInt16 depth;
    SInt16 clutID;
} ImageDescription;
typedef ImageDescription* ImageDescriptionPtr;
typedef ImageDescriptionPtr* ImageDescriptionHandle;

#pragma pack(pop)

// The Image Compression Manager's result for a picture no decoder could make.
enum { codecErr = -8960 };

// Codec types (an image description's cType).
enum {
    kRawCodecType = 0x72617720,              // 'raw '
    kJPEGCodecType = 0x6A706567,             // 'jpeg'
    kMotionJPEGACodecType = 0x6D6A7061,      // 'mjpa'
    kMotionJPEGBCodecType = 0x6D6A7062,      // 'mjpb'
    kAnimationCodecType = 0x726C6520,        // 'rle '
    kCinepakCodecType = 0x63766964,          // 'cvid'
    kComponentVideoCodecType = 0x79757632,   // 'yuv2'
    kComponentVideoUnsigned = 0x79757673,    // 'yuvs'
    k422YpCbCr8CodecType = 0x32767579,       // '2vuy'
    kMPEG4VisualCodecType = 0x6D703476,      // 'mp4v'
    kH264CodecType = 0x61766331,             // 'avc1'
    kH263CodecType = 0x68323633,             // 'h263'
    kPNGCodecType = 0x706E6720,              // 'png '
    kAppleProRes422CodecType = 0x6170636E,   // 'apcn'
    kAppleProRes4444CodecType = 0x61703468,  // 'ap4h'
    kDVCNTSCCodecType = 0x64766320           // 'dvc '
};

// Pixel formats of off-screen worlds. The small values are QuickDraw's big-endian depths.
enum {
    k16BE555PixelFormat = 0x00000010,
    k24RGBPixelFormat = 0x00000018,
    k32ARGBPixelFormat = 0x00000020,
    k24BGRPixelFormat = 0x32344247,   // '24BG'
    k16LE565PixelFormat = 0x4C353635, // 'L565'
    k16LE555PixelFormat = 0x4C353535, // 'L555'
    k16LE5551PixelFormat = 0x35353531,// '5551'
    k16BE565PixelFormat = 0x42353635, // 'B565'
    k32BGRAPixelFormat = 0x42475241,  // 'BGRA'
    k32ABGRPixelFormat = 0x41424752,  // 'ABGR'
    k32RGBAPixelFormat = 0x52474241,  // 'RGBA'
    kYUVSPixelFormat = 0x79757673,    // 'yuvs': Y0 U Y1 V
    kYUVUPixelFormat = 0x79757675,    // 'yuvu'
    k2vuyPixelFormat = 0x32767579,    // '2vuy': U Y0 V Y1
    kYUV420PixelFormat = 0x79343230,  // 'y420'
    // 10-bit Y'CbCr, video range. The two bi-planar formats hold a plane of 16-bit luma
    // samples and, below it at the same row bytes, a plane of interleaved Cb Cr pairs (4:2:0:
    // half as many rows; 4:2:2: as many), each sample in the high 10 bits of its little-endian
    // 16-bit word. 'v210' packs 4:2:2 as three 10-bit samples in each little-endian 32-bit
    // word, six pixels in four words, rows of whole 48-pixel blocks (128 bytes each).
    k420YpCbCr10BiPlanarVideoRangePixelFormat = 0x78343230, // 'x420'
    k422YpCbCr10BiPlanarVideoRangePixelFormat = 0x78343232, // 'x422'
    k422YpCbCr10PixelFormat = 0x76323130                    // 'v210'
};

#ifdef __cplusplus
}
static_assert(sizeof(SampleDescription) == 16, "sample description header is 16 bytes");
static_assert(sizeof(ImageDescription) == 86, "ImageDescription is 86 bytes");
#endif
