#pragma once

// One compressor core: the chain of nodes from the main and sidechain inputs to the processed audio
// and the gain, at the core's internal rate. The rate variants run a core each.

#include "nodes/AdaaRectifier.h"
#include "nodes/DcBlocker.h"
#include "nodes/EnvelopeFollower.h"
#include "nodes/GainComputer.h"
#include "nodes/Mix.h"
#include "nodes/RampedParameter.h"
#include "nodes/SidechainSwitch.h"
#include "nodes/StereoLink.h"
#include "nodes/Svf.h"

// The frame record through which a frame enters and leaves a rate variant and its core.
struct FrameIo {
    StereoPair in0;  // main input M
    StereoPair in1;  // sidechain input S
    StereoPair out0; // processed audio
    StereoPair out1; // gain per channel, linear, before makeup
};

// Members stand in this order in all three rate variants, so that an apply function reaches the same
// node in each.
struct CoreState {
    DcBlockerState inputDcBlocker;
    SvfState mainLowPass;
    MixState mix;
    SidechainSwitchState sidechainSwitch;
    SvfState detectorHighPass;
    SvfState detectorLowPass;
    AdaaRectifierState rectifier;
    StereoLinkState stereoLink;
    EnvelopeRateState attackRate;
    EnvelopeFollowerState envelopeFollower;
    EnvelopeRateState releaseRate;
    GainComputerState gainComputer;
    RampedParameterState makeupSmoother;
    DcBlockerState outputDcBlocker;
};

// Runs the chain once on io.in0/io.in1 at the internal rate `coreRateHz`; writes io.out0/io.out1.
void processCore(CoreState& core, double coreRateHz, FrameIo& io);

// processCore over a run of at most kRunFrames frames, each node over the whole run in turn.
void processCoreRun(CoreState& core, double coreRateHz, const StereoPair* main, const StereoPair* sidechain,
                    StereoPair* audio, StereoPair* gain, uint32_t frames);
