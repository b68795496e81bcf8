#include "plan/CellOrder.h"

#include <algorithm>

namespace {

// Work beyond this many steps per cell (plus a fixed allowance) is not worth
// the draw it could make parallel.
const size_t StepsPerCell = 64, FixedSteps = size_t(1) << 22;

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

bool FindOverlaps(const std::vector<CPlacedCell> &Cells, size_t Count, std::vector<CCellEdge> &Edges) {
    // Cells are filed by the tiles of a grid about as large as a typical cell,
    // so that each is compared only with the few earlier ones that share a tile.
    // Pages stand one below another in the grid, so that they never meet.
    std::vector<int> Widths, Heights;
    int64_t SheetWidth = 0, PageHeight = 0, Pages = 1;
    for (size_t Cell = 0; Cell < Count; ++Cell) {
        const CRect &Cover = Cells[Cell].Cover;
        if (IsEmptyRect(Cover)) continue;
        Widths.push_back(Cover.Width);
        Heights.push_back(Cover.Height);
        SheetWidth = std::max<int64_t>(SheetWidth, int64_t(Cover.X) + Cover.Width);
        PageHeight = std::max<int64_t>(PageHeight, int64_t(Cover.Y) + Cover.Height);
        Pages = std::max<int64_t>(Pages, int64_t(Cells[Cell].Page) + 1);
    }
    const auto Stacked = [PageHeight](const CPlacedCell &Cell) { return int64_t(Cell.Page) * PageHeight + Cell.Cover.Y; };
    const int64_t SheetHeight = Pages * PageHeight;
    int64_t TileWidth = Median(Widths), TileHeight = Median(Heights);
    // No more tiles than cells, and a few: the grid's memory stays the cells'.
    const int64_t MaxTiles = int64_t(Count) + 1024;
    while (((SheetWidth + TileWidth - 1) / TileWidth) * ((SheetHeight + TileHeight - 1) / TileHeight) > MaxTiles) {
        TileWidth *= 2;
        TileHeight *= 2;
    }
    const int64_t Columns = std::max<int64_t>(1, (SheetWidth + TileWidth - 1) / TileWidth);
    const int64_t Rows = std::max<int64_t>(1, (SheetHeight + TileHeight - 1) / TileHeight);
    std::vector<std::vector<uint32_t>> Tiles(size_t(Columns * Rows));
    const size_t Budget = StepsPerCell * Count + FixedSteps;
    size_t Steps = 0;
    std::vector<uint32_t> LastSeen(Count, UINT32_MAX);
    Edges.clear();
    for (size_t Later = 0; Later < Count; ++Later) {
        const CPlacedCell &Cell = Cells[Later];
        const CRect &Cover = Cell.Cover;
        if (IsEmptyRect(Cover)) continue;
        const int64_t Y0 = Stacked(Cell);
        const int64_t Left = Cover.X / TileWidth, Right = (int64_t(Cover.X) + Cover.Width - 1) / TileWidth;
        const int64_t Top = Y0 / TileHeight, Bottom = (Y0 + Cover.Height - 1) / TileHeight;
        Steps += size_t((Right - Left + 1) * (Bottom - Top + 1));
        if (Steps > Budget) return false;
        for (int64_t Y = Top; Y <= Bottom; ++Y)
            for (int64_t X = Left; X <= Right; ++X) {
                std::vector<uint32_t> &Tile = Tiles[size_t(Y * Columns + X)];
                Steps += Tile.size();
                if (Steps > Budget || Edges.size() > Budget / 4) return false;
                for (const uint32_t Earlier : Tile) {
                    if (LastSeen[Earlier] == Later) continue;
                    LastSeen[Earlier] = uint32_t(Later);
                    if (Cells[Earlier].Page == Cell.Page && RectsOverlap(Cells[Earlier].Cover, Cover))
                        Edges.emplace_back(Earlier, uint32_t(Later));
                }
                Tile.push_back(uint32_t(Later));
            }
    }
    return true;
}

std::vector<CCellEdge> OrderCells(const CSheetPlan &Plan, size_t Count) {
    if (!Plan.OverlapsFound) return Chain(Count);
    std::vector<CCellEdge> Edges;
    for (const CCellEdge &Edge : Plan.Overlaps)
        if (Edge.second < Count) Edges.push_back(Edge);
    return Edges;
}
