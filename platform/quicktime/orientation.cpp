// Track matrices that turn the picture by quarter turns.
#include "quicktime/QTSourceOrientation.h"

namespace {

// -1, 0 or 1 for a 16.16 value that is exactly one of them; 2 for anything else.
int UnitOf(Fixed value)
{
    switch (value) {
    case 0: return 0;
    case 0x10000: return 1;
    case -0x10000: return -1;
    default: return 2;
    }
}

} // namespace

void QTSourceGetMatrixOrientation(const MatrixRecord* matrix, QTSourceOrientation* orientation)
{
    *orientation = QTSourceOrientation{};
    orientation->sourceX[0] = 1;
    orientation->sourceY[1] = 1;
    if (!matrix)
        return;
    // (x, y) is drawn at (a x + c y, b x + d y), shifted into place by the translation.
    const int a = UnitOf(matrix->matrix[0][0]), b = UnitOf(matrix->matrix[0][1]);
    const int c = UnitOf(matrix->matrix[1][0]), d = UnitOf(matrix->matrix[1][1]);
    if (a == 2 || b == 2 || c == 2 || d == 2)
        return;
    const bool straight = a != 0 && d != 0 && b == 0 && c == 0;
    const bool across = a == 0 && d == 0 && b != 0 && c != 0;
    if (!straight && !across)
        return;
    orientation->isQuarterTurn = true;
    orientation->exchangesSides = across;
    // The turn part, once a left-right flip of the stored picture (x -> -x) is undone.
    orientation->mirrored = a * d - b * c < 0;
    const int ta = orientation->mirrored ? -a : a;
    const int tb = orientation->mirrored ? -b : b;
    if (ta == 1)
        orientation->degreesClockwise = 0;
    else if (ta == -1)
        orientation->degreesClockwise = 180;
    else
        orientation->degreesClockwise = tb == 1 ? 90 : 270;
    // The matrix is orthogonal: its inverse is its transpose.
    orientation->sourceX[0] = SInt8(a);
    orientation->sourceX[1] = SInt8(b);
    orientation->sourceY[0] = SInt8(c);
    orientation->sourceY[1] = SInt8(d);
}
