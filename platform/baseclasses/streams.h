// The DirectShow base-class framework in one include, as <streams.h> is for the real one.
#pragma once

#include "dshow/dshow.h"
#include "baseclasses/combase.h"
#include "baseclasses/wxutil.h"
#include "baseclasses/reftime.h"
#include "baseclasses/mtype.h"
#include "baseclasses/videoutil.h"
#include "baseclasses/amfilter.h"
#include "baseclasses/source.h"
#include "baseclasses/sourceseeking.h"
#include "baseclasses/factory.h"
#include "baseclasses/dllsetup.h"
