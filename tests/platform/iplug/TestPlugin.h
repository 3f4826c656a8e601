#pragma once

#include "IPlugAPIBase.h"
#include "IPlugProcessor.h"

#include <string>
#include <vector>

// A plug-in on both framework bases that records what the framework calls on it.
class TestPlugin : public iplug::IPlugAPIBase, public iplug::IPlugProcessor {
  public:
    struct Call {
        std::string what; // "change", "changeUI", "value", "msg", "idle"
        int index;
        double value;
        bool operator==(const Call&) const = default;
    };

    explicit TestPlugin(const iplug::Config& config) : IPlugAPIBase(config), IPlugProcessor(config) {}

    void OnParamChange(int paramIdx) override { calls.push_back({"change", paramIdx, 0.0}); }
    void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override {
        calls.push_back({"changeUI", paramIdx, static_cast<double>(source)});
    }
    void OnIdle() override { calls.push_back({"idle", -1, 0.0}); }
    void ProcessBlock(double**, double**, int) override {}

    std::vector<Call> calls;
    std::vector<unsigned char> lastMessage;

  protected:
    void DeliverParameterValue(int paramIdx, double normalizedValue) override {
        calls.push_back({"value", paramIdx, normalizedValue});
    }
    void DeliverControlMsg(int ctrlTag, int msgTag, int dataSize, const void* pData) override {
        calls.push_back({"msg", ctrlTag, static_cast<double>(msgTag)});
        const auto* bytes = static_cast<const unsigned char*>(pData);
        lastMessage.assign(bytes, bytes + dataSize);
    }
};

inline iplug::Config TestConfig(int nParams, int nPresets) {
    iplug::Config config;
    config.nParams = nParams;
    config.nPresets = nPresets;
    config.channelIOStr = "2.2-2 2-2";
    config.pluginName = "Test";
    config.mfrName = "Tester";
    config.vendorVersion = 0x00010100;
    return config;
}

// Twelve parameters with the ranges, steps, shapes and defaults of the product's table, set up
// the way its constructor does (initialisers only; no display functions).
inline void SetUpTwelveParams(iplug::IPluginBase& plugin) {
    using iplug::IParam;
    struct Row {
        const char* name;
        double min, max, step, initial;
        bool exponential, boolean;
        const char* label;
    };
    static const Row rows[12] = {
        {"Attack", 0.5, 50, 0.1f, 0.5, true, false, ""},
        {"Release", 30, 3000, 1, 30, true, false, ""},
        {"Threshold", -50, 0, 0.1f, -50, false, false, "dB"},
        {"Post-Threshold", 0.5, 20, 0.1f, 20, true, false, ""},
        {"Pre-Threshold", 0.5, 1.5, 0.1f, 1, true, false, ""},
        {"Makeup", -6, 50, 0.1f, 0, false, false, "dB"},
        {"Sidechain", 0, 1, 0.001f, 0, false, true, ""},
        {"High Pass", 1, 500, 1, 1, true, false, ""},
        {"Stereo Link", 0, 100, 1, 0, false, false, "%"},
        {"Softness", 0, 24, 0.1f, 0, false, false, "dB"},
        {"Color", -24, 24, 0.1f, 0, false, false, "dB"},
        {"Mix", 0, 100, 1, 100, false, false, ""},
    };
    for (int i = 0; i < 12; ++i) {
        const Row& row = rows[i];
        IParam& param = *plugin.GetParam(i);
        if (row.boolean)
            param.InitBool(row.name, row.initial > 0.5, "", 0, "Detector", "Off", "On");
        else if (row.exponential)
            param.InitDouble(row.name, row.initial, row.min, row.max, row.step, row.label, 0, "",
                             IParam::ShapeExp());
        else
            param.InitDouble(row.name, row.initial, row.min, row.max, row.step, row.label);
    }
}
