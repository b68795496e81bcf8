#include "app/CellOrder.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Work beyond this many steps per cell (plus a fixed allowance) is not worth
// the draw it could make parallel.
const size_t StepsPerCell = 64, FixedSteps = size_t(1) << 22;

bool Overlap(const CRect &A, const CRect &B) {
    return A.X < B.X + B.Width && B.X < A.X + A.Width && A.Y < B.Y + B.Height && B.Y < A.Y + A.Height;
}

bool IsEmpty(const CRect &Rect) { return Rect.Width <= 0 || Rect.Height <= 0; }

// The middle value of Values, which it reorders; at least 1.
int Median(std::vector<int> &Values) {
    if (Values.empty()) return 1;
    std::nth_element(Values.begin(), Values.begin() + Values.size() / 2, Values.end());
    return std::max(1, Values[Values.size() / 2]);
}

std::vector<CCellEdge> Chain(size_t Count) {
    std::vector<CCellEdge> Edges;
    for (size_t Cell = 1; Cell < Count; ++Cell) Edges.emplace_back(uint32_t(Cell - 1), uint32_t(Cell));
    return Edges;
}

} // namespace

std::vector<CCellEdge> OrderCells(const std::vector<CPlacedCell> &Cells, size_t Count) {
    // Cells are filed by the tiles of a grid as large as a typical cell, so that
    // each is compared only with the few earlier ones that share a tile.
    std::vector<int> Widths, Heights;
    for (size_t Cell = 0; Cell < Count; ++Cell) {
        const CRect &Land = Cells[Cell].Placement.Land;
        if (IsEmpty(Land)) continue;
        Widths.push_back(Land.Width);
        Heights.push_back(Land.Height);
    }
    const int64_t TileWidth = Median(Widths), TileHeight = Median(Heights);
    const size_t Budget = StepsPerCell * Count + FixedSteps;
    size_t Steps = 0;
    std::unordered_map<uint64_t, std::vector<uint32_t>> Tiles;
    std::vector<uint32_t> LastSeen(Count, UINT32_MAX);
    std::vector<CCellEdge> Edges;
    for (size_t Later = 0; Later < Count; ++Later) {
        const CRect &Land = Cells[Later].Placement.Land;
        if (IsEmpty(Land)) continue;
        const int64_t Left = Land.X / TileWidth, Right = (int64_t(Land.X) + Land.Width - 1) / TileWidth;
        const int64_t Top = Land.Y / TileHeight, Bottom = (int64_t(Land.Y) + Land.Height - 1) / TileHeight;
        for (int64_t Y = Top; Y <= Bottom; ++Y)
            for (int64_t X = Left; X <= Right; ++X) {
                std::vector<uint32_t> &Tile = Tiles[uint64_t(X) << 32 | uint64_t(Y)];
                Steps += 1 + Tile.size();
                if (Steps > Budget || Edges.size() > Budget / 4) return Chain(Count);
                for (const uint32_t Earlier : Tile) {
                    if (LastSeen[Earlier] == Later) continue;
                    LastSeen[Earlier] = uint32_t(Later);
                    if (Overlap(Cells[Earlier].Placement.Land, Land)) Edges.emplace_back(Earlier, uint32_t(Later));
                }
                Tile.push_back(uint32_t(Later));
            }
    }
    return Edges;
}
