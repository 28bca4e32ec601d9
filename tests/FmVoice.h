// A test voice of four sine operators connected as the YM2151's and OPN's connections,
// and a pitch tracker, to hear what fundamental a voice sounds at.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace regmidi::test {

inline constexpr int kVoiceSampleRate = 44100;  // Hz

// One operator: twice its multiple (MUL 0 = 1), its total level (0.75 dB steps) and
// whether its envelope rises at all (attack rate above 0).
struct TTestOperator {
    int mulTwice = 2;
    int tl = 0;
    bool rises = true;
};

// samples of the voice at base Hz (multiple 1): operator i's output at full level is
// sin(phase), scaled by 10^(-0.75 TL / 20); a modulator adds 8 pi times its output to
// the phase of each operator it feeds, as the chips do at TL 0. Operators in the order
// M1, C1, M2, C2; the carriers are those that feed nothing.
inline std::vector<double> RenderVoice(int con, const std::array<TTestOperator, 4>& ops, double base, int samples) {
    // Operator i feeds the operators of bit j; written out per connection.
    static constexpr std::array<std::array<int, 4>, 8> kFeeds{{
        {2, 4, 8, 0}, {4, 4, 8, 0}, {8, 4, 8, 0}, {2, 8, 8, 0}, {2, 0, 8, 0}, {14, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 0},
    }};
    const auto& feeds = kFeeds[static_cast<std::size_t>(con & 7)];
    constexpr double kPi = 3.14159265358979323846;
    std::vector<double> out(static_cast<std::size_t>(samples));
    for (int s = 0; s < samples; ++s) {
        const double t = static_cast<double>(s) / kVoiceSampleRate;
        std::array<double, 4> modulation{}, value{};
        double sum = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const double level = ops[i].rises ? std::pow(10.0, -0.75 * ops[i].tl / 20) : 0.0;
            value[i] = level * std::sin(2 * kPi * base * ops[i].mulTwice / 2 * t + modulation[i]);
            for (std::size_t j = 0; j < 4; ++j) {
                if ((feeds[i] >> j & 1) != 0) modulation[j] += 8 * kPi * value[i];
            }
            if (feeds[i] == 0) sum += value[i];
        }
        out[static_cast<std::size_t>(s)] = sum;
    }
    return out;
}

// The fundamental (Hz) of x by the cumulative mean normalised difference of a 2048-sample
// window (the YIN method): the first lag from the shortest (for fmax) whose difference
// falls below 0.1, taken at its local minimum and refined by a parabola; the deepest
// lag when none does. 0 for silence.
inline double TrackPitch(const std::vector<double>& x, double fmin, double fmax) {
    constexpr std::size_t kWindow = 2048;
    constexpr double kThreshold = 0.1;
    const auto maxLag = static_cast<std::size_t>(kVoiceSampleRate / fmin) + 2;
    const auto minLag = static_cast<std::size_t>(kVoiceSampleRate / fmax);
    if (x.size() < kWindow + maxLag + 1) return 0;
    std::vector<double> d(maxLag + 1, 0.0), cmnd(maxLag + 1, 1.0);
    double running = 0;
    for (std::size_t lag = 1; lag <= maxLag; ++lag) {
        double sum = 0;
        for (std::size_t j = 0; j < kWindow; ++j) {
            const double diff = x[j] - x[j + lag];
            sum += diff * diff;
        }
        d[lag] = sum;
        running += sum;
        cmnd[lag] = running > 0 ? sum * static_cast<double>(lag) / running : 1.0;
    }
    if (running == 0) return 0;
    std::size_t best = 0;
    for (std::size_t lag = std::max<std::size_t>(minLag, 2); lag < maxLag; ++lag) {
        if (cmnd[lag] < kThreshold) {
            while (lag + 1 < maxLag && cmnd[lag + 1] < cmnd[lag]) ++lag;
            best = lag;
            break;
        }
    }
    if (best == 0) {
        best = std::max<std::size_t>(minLag, 2);
        for (std::size_t lag = best; lag < maxLag; ++lag) {
            if (cmnd[lag] < cmnd[best]) best = lag;
        }
    }
    const double a = cmnd[best - 1], b = cmnd[best], c = cmnd[best + 1];
    const double shift = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
    return kVoiceSampleRate / (static_cast<double>(best) + shift);
}

}  // namespace regmidi::test
