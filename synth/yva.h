// The synthesizer engine.
#pragma once

#include "yva_bus.h"
#include "yva_delay.h"
#include "yva_delta.h"
#include "yva_dist.h"
#include "yva_eg.h"
#include "yva_eq.h"
#include "yva_filter.h"
#include "yva_fx.h"
#include "yva_osc.h"
#include "yva_render.h"
#include "yva_reverb.h"
#include "yva_state.h"
#include "yva_tables.h"
#include "yva_waves.h"
