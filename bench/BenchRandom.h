#pragma once
#include <cstdint>

// SplitMix64: tiny, and the same sequence everywhere, unlike the library's
// distributions, so that the benchmark's data sets are the same on every machine.
struct CRandom {
    uint64_t State;
    uint64_t Next() {
        uint64_t Z = (State += 0x9e3779b97f4a7c15ull);
        Z = (Z ^ (Z >> 30)) * 0xbf58476d1ce4e5b9ull;
        Z = (Z ^ (Z >> 27)) * 0x94d049bb133111ebull;
        return Z ^ (Z >> 31);
    }
    // Uniform in [-Amplitude, Amplitude].
    int Noise(int Amplitude) { return (int)(Next() % (uint64_t)(2 * Amplitude + 1)) - Amplitude; }
    // Uniform in [0, 1).
    double Uniform() { return double(Next() >> 11) / double(1ull << 53); }
    // Uniform in [Low, High].
    int Between(int Low, int High) { return Low + int(Next() % uint64_t(High - Low + 1)); }
};
