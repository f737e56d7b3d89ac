// The DXVA_ExtendedFormat colour description as it sits in a VIDEOINFOHEADER2's
// dwControlFlags when AMCONTROL_COLORINFO_PRESENT is set: the low 8 bits stay the AMCONTROL_
// flags, the fields follow at these shifts. Values as dxva.h defines them.
#pragma once

#define DXVA_VideoChromaSubsamplingShift 8
#define DXVA_NominalRangeShift 12
#define DXVA_VideoTransferMatrixShift 15
#define DXVA_VideoLightingShift 18
#define DXVA_VideoPrimariesShift 22
#define DXVA_VideoTransFuncShift 27

#define DXVA_NominalRangeMask 0x00007000
#define DXVA_VideoTransferMatrixMask 0x00038000
#define DXVA_VideoPrimariesMask 0x07C00000
#define DXVA_VideoTransFuncMask 0xF8000000

// DXVA_NominalRange
#define DXVA_NominalRange_Unknown 0
#define DXVA_NominalRange_0_255 1
#define DXVA_NominalRange_16_235 2

// DXVA_VideoTransferMatrix
#define DXVA_VideoTransferMatrix_Unknown 0
#define DXVA_VideoTransferMatrix_BT709 1
#define DXVA_VideoTransferMatrix_BT601 2
#define DXVA_VideoTransferMatrix_SMPTE240M 3

// DXVA_VideoPrimaries
#define DXVA_VideoPrimaries_Unknown 0
#define DXVA_VideoPrimaries_BT709 2
#define DXVA_VideoPrimaries_BT470_2_SysM 3
#define DXVA_VideoPrimaries_BT470_2_SysBG 4
#define DXVA_VideoPrimaries_SMPTE170M 5
#define DXVA_VideoPrimaries_SMPTE240M 6
#define DXVA_VideoPrimaries_EBU3213 7

// DXVA_VideoTransferFunction
#define DXVA_VideoTransFunc_Unknown 0
#define DXVA_VideoTransFunc_10 1
#define DXVA_VideoTransFunc_22 4
#define DXVA_VideoTransFunc_22_709 5
#define DXVA_VideoTransFunc_22_240M 6
#define DXVA_VideoTransFunc_22_8bit_sRGB 7
#define DXVA_VideoTransFunc_28 8
