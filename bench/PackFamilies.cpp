// Packs the benchmark's rectangle files with the three families of rules that
// rectangle packers are built from, each written here plainly after Jylänki's
// survey ("A Thousand Ways to Pack the Bin") as the Python package rectpack
// offers them, with no code of frameloom's packer:
//   maxrects    free space as every maximal free rectangle: bottom-left, best
//               short side, best long side, best area
//   skyline     the top outline of what is placed: bottom-left and least waste,
//               each with and without a map of the space left below the outline
//   guillotine  free space cut in two by every placement: best short side, best
//               long side and best area, each with six rules of the cut
// each in eight orders (area, perimeter, longer side, shorter side, height,
// width, the sides' difference, their ratio), and prints one line per file
// and family, as the other peers' harnesses do:
//   FAMILY FILE OCCUPANCY MILLISECONDS PAGES RULE
// The best of the family is kept: the fewest pages, then the least area. One
// page is searched as bench/StbPack.c searches it: widths from 0.9 to 1.5 times
// the side of a square of the rectangles' area, for each the lowest height that
// holds them by bisection; every probe that holds them is a candidate page, as
// large as what its rectangles reach (rounded up to powers of two, made square,
// where the file asks). With pages, each page but the last is filled at the
// largest size with the rectangles that fit, in order; the last is searched so.
// On files of more than 2000 rectangles the search is cut down (five widths,
// the orders of area, height and longer side, maxrects bottom-left and best
// short side): the whole one takes hours there. The rules and orders run at
// once on every processor; the time is their sum, the family's whole search on
// one thread. Usage: frameloom_packfamilies FILE...
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct CRect {
    int X, Y, W, H;
};

struct CSize {
    int W, H;
};

bool Holds(const CRect &Outer, const CRect &Inner) {
    return Outer.X <= Inner.X && Outer.Y <= Inner.Y && Outer.X + Outer.W >= Inner.X + Inner.W &&
           Outer.Y + Outer.H >= Inner.Y + Inner.H;
}

bool Overlaps(const CRect &A, const CRect &B) {
    return A.X < B.X + B.W && B.X < A.X + A.W && A.Y < B.Y + B.H && B.Y < A.Y + A.H;
}

// A packer of one bin: Insert places a W x H rectangle or says it cannot.
class CBin {
public:
    virtual ~CBin() = default;
    virtual bool Insert(int W, int H, CRect &Placed) = 0;
};

// ---- MaxRects -----------------------------------------------------------------

enum EMaxRule { MaxBottomLeft, MaxShortSide, MaxLongSide, MaxArea };

class CMaxRects : public CBin {
public:
    CMaxRects(int W, int H, EMaxRule Rule) : Rule(Rule) { Free.push_back({0, 0, W, H}); }

    bool Insert(int W, int H, CRect &Placed) override {
        bool Found = false;
        long long Best1 = 0, Best2 = 0;
        for (const CRect &Space : Free) {
            if (Space.W < W || Space.H < H) continue;
            long long S1, S2;
            const long long LeftW = Space.W - W, LeftH = Space.H - H;
            switch (Rule) {
            case MaxBottomLeft: S1 = Space.Y + H, S2 = Space.X; break;
            case MaxShortSide: S1 = std::min(LeftW, LeftH), S2 = std::max(LeftW, LeftH); break;
            case MaxLongSide: S1 = std::max(LeftW, LeftH), S2 = std::min(LeftW, LeftH); break;
            default: S1 = (long long)Space.W * Space.H - (long long)W * H, S2 = std::min(LeftW, LeftH); break;
            }
            if (!Found || S1 < Best1 || (S1 == Best1 && S2 < Best2)) {
                Found = true, Best1 = S1, Best2 = S2;
                Placed = {Space.X, Space.Y, W, H};
            }
        }
        if (!Found) return false;
        Place(Placed);
        return true;
    }

private:
    // Every free rectangle the placed one overlaps gives way to its up to four
    // maximal pieces; pieces that another free rectangle holds go.
    void Place(const CRect &Used) {
        std::vector<CRect> Kept, Pieces;
        for (const CRect &Space : Free) {
            if (!Overlaps(Space, Used)) {
                Kept.push_back(Space);
                continue;
            }
            if (Used.Y > Space.Y) Pieces.push_back({Space.X, Space.Y, Space.W, Used.Y - Space.Y});
            if (Used.Y + Used.H < Space.Y + Space.H)
                Pieces.push_back({Space.X, Used.Y + Used.H, Space.W, Space.Y + Space.H - Used.Y - Used.H});
            if (Used.X > Space.X) Pieces.push_back({Space.X, Space.Y, Used.X - Space.X, Space.H});
            if (Used.X + Used.W < Space.X + Space.W)
                Pieces.push_back({Used.X + Used.W, Space.Y, Space.X + Space.W - Used.X - Used.W, Space.H});
        }
        // The kept rectangles hold none of one another already.
        std::vector<CRect> Maximal;
        for (size_t Index = 0; Index < Pieces.size(); ++Index) {
            bool Held = false;
            for (const CRect &Space : Kept) Held = Held || Holds(Space, Pieces[Index]);
            for (size_t Other = 0; Other < Pieces.size() && !Held; ++Other)
                if (Other != Index && Holds(Pieces[Other], Pieces[Index]))
                    Held = !Holds(Pieces[Index], Pieces[Other]) || Other < Index;
            if (!Held) Maximal.push_back(Pieces[Index]);
        }
        Kept.insert(Kept.end(), Maximal.begin(), Maximal.end());
        Free.swap(Kept);
    }

    EMaxRule Rule;
    std::vector<CRect> Free;
};

// ---- Guillotine ---------------------------------------------------------------

enum EGuillotineRule { GuillotineShortSide, GuillotineLongSide, GuillotineArea };
// How the free rectangle left around a placed one is cut in two.
enum ECut { ShorterAxis, LongerAxis, ShorterLeftover, LongerLeftover, MaxArea2, MinArea2 };

class CGuillotine : public CBin {
public:
    CGuillotine(int W, int H, EGuillotineRule Rule, ECut Cut) : Rule(Rule), Cut(Cut) { Free.push_back({0, 0, W, H}); }

    bool Insert(int W, int H, CRect &Placed) override {
        int Best = -1;
        long long Best1 = 0, Best2 = 0;
        for (size_t Index = 0; Index < Free.size(); ++Index) {
            const CRect &Space = Free[Index];
            if (Space.W < W || Space.H < H) continue;
            const long long LeftW = Space.W - W, LeftH = Space.H - H;
            long long S1, S2;
            switch (Rule) {
            case GuillotineShortSide: S1 = std::min(LeftW, LeftH), S2 = std::max(LeftW, LeftH); break;
            case GuillotineLongSide: S1 = std::max(LeftW, LeftH), S2 = std::min(LeftW, LeftH); break;
            default: S1 = (long long)Space.W * Space.H - (long long)W * H, S2 = std::min(LeftW, LeftH); break;
            }
            if (Best < 0 || S1 < Best1 || (S1 == Best1 && S2 < Best2)) Best = int(Index), Best1 = S1, Best2 = S2;
        }
        if (Best < 0) return false;
        const CRect Space = Free[size_t(Best)];
        Free[size_t(Best)] = Free.back();
        Free.pop_back();
        Placed = {Space.X, Space.Y, W, H};
        Split(Space, W, H);
        return true;
    }

private:
    void Split(const CRect &Space, int W, int H) {
        const long long LeftW = Space.W - W, LeftH = Space.H - H;
        bool Across; // the cut runs across the bin: the piece below takes the whole width
        switch (Cut) {
        case ShorterAxis: Across = Space.W <= Space.H; break;
        case LongerAxis: Across = Space.W > Space.H; break;
        case ShorterLeftover: Across = LeftW <= LeftH; break;
        case LongerLeftover: Across = LeftW > LeftH; break;
        case MaxArea2: Across = (long long)W * LeftH <= LeftW * H; break;
        default: Across = (long long)W * LeftH > LeftW * H; break;
        }
        CRect Right{Space.X + W, Space.Y, Space.W - W, Across ? H : Space.H};
        CRect Below{Space.X, Space.Y + H, Across ? Space.W : W, Space.H - H};
        if (Right.W > 0 && Right.H > 0) Add(Right);
        if (Below.W > 0 && Below.H > 0) Add(Below);
    }

    // A free rectangle that shares a whole side with another merges into it.
    void Add(CRect Piece) {
        for (bool Merged = true; Merged;) {
            Merged = false;
            for (size_t Index = 0; Index < Free.size(); ++Index) {
                const CRect &Space = Free[Index];
                if (Space.X == Piece.X && Space.W == Piece.W &&
                    (Space.Y + Space.H == Piece.Y || Piece.Y + Piece.H == Space.Y)) {
                    Piece = {Piece.X, std::min(Piece.Y, Space.Y), Piece.W, Piece.H + Space.H};
                } else if (Space.Y == Piece.Y && Space.H == Piece.H &&
                           (Space.X + Space.W == Piece.X || Piece.X + Piece.W == Space.X)) {
                    Piece = {std::min(Piece.X, Space.X), Piece.Y, Piece.W + Space.W, Piece.H};
                } else {
                    continue;
                }
                Free[Index] = Free.back();
                Free.pop_back();
                Merged = true;
                break;
            }
        }
        Free.push_back(Piece);
    }

    EGuillotineRule Rule;
    ECut Cut;
    std::vector<CRect> Free;
};

// ---- Skyline ------------------------------------------------------------------

class CSkyline : public CBin {
public:
    // MinWaste: the place that leaves the least area below the rectangle unused,
    // else the lowest. WasteMap: that area is kept as guillotine free space and
    // offered first.
    CSkyline(int W, int H, bool MinWaste, bool WasteMap) : Width(W), Height(H), MinWaste(MinWaste) {
        Line.push_back({0, 0, W});
        if (WasteMap) Waste.reset(new CWasteMap);
    }

    bool Insert(int W, int H, CRect &Placed) override {
        if (Waste && Waste->InsertInto(W, H, Placed)) return true;
        int Best = -1;
        long long BestTop = 0, BestWaste = 0;
        int BestY = 0;
        for (size_t Index = 0; Index < Line.size(); ++Index) {
            int Y;
            long long Wasted;
            if (!Fits(Index, W, H, Y, Wasted)) continue;
            const long long Top = (long long)Y + H;
            const bool Better = MinWaste ? (Best < 0 || Wasted < BestWaste || (Wasted == BestWaste && Top < BestTop))
                                         : (Best < 0 || Top < BestTop ||
                                            (Top == BestTop && Line[Index].W < Line[size_t(Best)].W));
            if (Better) Best = int(Index), BestTop = Top, BestWaste = Wasted, BestY = Y;
        }
        if (Best < 0) return false;
        Placed = {Line[size_t(Best)].X, BestY, W, H};
        Raise(size_t(Best), Placed);
        return true;
    }

private:
    struct CSegment {
        int X, Y, W;
    };

    // The space left below the outline, as guillotine free rectangles: the
    // smallest that holds a rectangle takes it, and what is left is cut so as
    // to keep the larger piece whole.
    struct CWasteMap {
        std::vector<CRect> Free;
        bool InsertInto(int W, int H, CRect &Placed) {
            int Best = -1;
            long long BestArea = 0;
            for (size_t Index = 0; Index < Free.size(); ++Index)
                if (Free[Index].W >= W && Free[Index].H >= H) {
                    const long long Area = (long long)Free[Index].W * Free[Index].H;
                    if (Best < 0 || Area < BestArea) Best = int(Index), BestArea = Area;
                }
            if (Best < 0) return false;
            const CRect Space = Free[size_t(Best)];
            Free[size_t(Best)] = Free.back();
            Free.pop_back();
            Placed = {Space.X, Space.Y, W, H};
            const long long LeftW = Space.W - W, LeftH = Space.H - H;
            const bool Across = (long long)W * LeftH > LeftW * H;
            const CRect Right{Space.X + W, Space.Y, Space.W - W, Across ? H : Space.H};
            const CRect Below{Space.X, Space.Y + H, Across ? Space.W : W, Space.H - H};
            if (Right.W > 0 && Right.H > 0) Free.push_back(Right);
            if (Below.W > 0 && Below.H > 0) Free.push_back(Below);
            return true;
        }
    };

    // Whether W x H fits with its left side at segment Index's start, at what
    // height, and how much area it leaves unused below it.
    bool Fits(size_t Index, int W, int H, int &Y, long long &Wasted) const {
        const int Left = Line[Index].X;
        if (Left + W > Width) return false;
        Y = 0;
        for (size_t At = Index; At < Line.size() && Line[At].X < Left + W; ++At) Y = std::max(Y, Line[At].Y);
        if ((long long)Y + H > Height) return false;
        Wasted = 0;
        for (size_t At = Index; At < Line.size() && Line[At].X < Left + W; ++At) {
            const int Right = std::min(Left + W, Line[At].X + Line[At].W);
            Wasted += (long long)(Right - Line[At].X) * (Y - Line[At].Y);
        }
        return true;
    }

    // The outline over the placed rectangle, which begins at segment Index; the
    // space it leaves below goes to the waste map.
    void Raise(size_t Index, const CRect &Placed) {
        const int Right = Placed.X + Placed.W;
        size_t End = Index;
        for (; End < Line.size() && Line[End].X < Right; ++End) {
            const int SegmentRight = std::min(Right, Line[End].X + Line[End].W);
            if (Waste && Line[End].Y < Placed.Y)
                Waste->Free.push_back({Line[End].X, Line[End].Y, SegmentRight - Line[End].X, Placed.Y - Line[End].Y});
        }
        // The last segment covered may reach beyond the rectangle.
        CSegment Rest{0, 0, 0};
        const CSegment &Last = Line[End - 1];
        if (Last.X + Last.W > Right) Rest = {Right, Last.Y, Last.X + Last.W - Right};
        Line.erase(Line.begin() + long(Index), Line.begin() + long(End));
        std::vector<CSegment> New{{Placed.X, Placed.Y + Placed.H, Placed.W}};
        if (Rest.W > 0) New.push_back(Rest);
        Line.insert(Line.begin() + long(Index), New.begin(), New.end());
        // Neighbours of one height become one segment.
        for (size_t At = Index > 0 ? Index - 1 : 0; At + 1 < Line.size() && At <= Index + 1;) {
            if (Line[At].Y == Line[At + 1].Y) {
                Line[At].W += Line[At + 1].W;
                Line.erase(Line.begin() + long(At) + 1);
            } else {
                ++At;
            }
        }
    }

    int Width, Height;
    bool MinWaste;
    std::vector<CSegment> Line;
    std::unique_ptr<CWasteMap> Waste;
};

// ---- The search ---------------------------------------------------------------

struct CSet {
    int MaxSide = 0;
    bool Pages = false, PowerOfTwo = false, Square = false;
    std::vector<CSize> Rects;
};

// A rule of the family: a name and a maker of bins.
struct CRule {
    std::string Name;
    std::function<std::unique_ptr<CBin>(int, int)> Make;
};

struct COrder {
    const char *Name;
    std::function<std::pair<long long, long long>(const CSize &)> Key; // larger first
};

const COrder Orders[] = {
    {"area", [](const CSize &R) { return std::make_pair((long long)R.W * R.H, (long long)std::max(R.W, R.H)); }},
    {"perimeter", [](const CSize &R) { return std::make_pair((long long)R.W + R.H, (long long)R.W * R.H); }},
    {"long-side", [](const CSize &R) { return std::make_pair((long long)std::max(R.W, R.H), (long long)R.W * R.H); }},
    {"short-side", [](const CSize &R) { return std::make_pair((long long)std::min(R.W, R.H), (long long)R.W * R.H); }},
    {"height", [](const CSize &R) { return std::make_pair((long long)R.H, (long long)R.W); }},
    {"width", [](const CSize &R) { return std::make_pair((long long)R.W, (long long)R.H); }},
    {"difference", [](const CSize &R) { return std::make_pair((long long)std::abs(R.W - R.H), (long long)R.W * R.H); }},
    {"ratio",
     [](const CSize &R) { return std::make_pair((long long)R.W * 1000000 / R.H, (long long)R.W * R.H); }},
};

long long Rounded(long long Side, bool PowerOfTwo) {
    if (!PowerOfTwo) return Side;
    long long Power = 1;
    while (Power < Side) Power *= 2;
    return Power;
}

// The page that what was placed reaches, as the set rounds pages.
long long PageArea(const CSet &Set, long long Right, long long Bottom) {
    long long W = Rounded(Right, Set.PowerOfTwo), H = Rounded(Bottom, Set.PowerOfTwo);
    if (Set.Square) W = H = std::max(W, H);
    return W * H;
}

// Packs Rects in their order into a W x H bin: every one placed (Only false),
// or those that fit (Only true, Taken saying which). The extent's page area, or
// -1 where one does not fit and Only is false.
long long Pack(const CSet &Set, const CRule &Rule, const std::vector<CSize> &Rects, int W, int H, bool Only,
               std::vector<bool> *Taken) {
    std::unique_ptr<CBin> Bin = Rule.Make(W, H);
    long long Right = 0, Bottom = 0;
    if (Taken) Taken->assign(Rects.size(), false);
    for (size_t Index = 0; Index < Rects.size(); ++Index) {
        CRect Placed;
        if (!Bin->Insert(Rects[Index].W, Rects[Index].H, Placed)) {
            if (!Only) return -1;
            continue;
        }
        if (Taken) (*Taken)[Index] = true;
        Right = std::max<long long>(Right, Placed.X + Placed.W);
        Bottom = std::max<long long>(Bottom, Placed.Y + Placed.H);
    }
    return Right ? PageArea(Set, Right, Bottom) : 0;
}

// The smallest page the search finds for Rects on one page, or -1.
long long SmallestPage(const CSet &Set, const CRule &Rule, const std::vector<CSize> &Rects) {
    double Area = 0;
    int Widest = 0, Tallest = 0;
    for (const CSize &Rect : Rects) {
        Area += double(Rect.W) * Rect.H;
        Widest = std::max(Widest, Rect.W);
        Tallest = std::max(Tallest, Rect.H);
    }
    const bool Large = Rects.size() > 2000;
    const int Steps = Large ? 4 : 12;
    long long Best = -1;
    for (int Step = 0; Step <= Steps; ++Step) {
        const int W =
            std::min(Set.MaxSide, std::max(Widest, int(std::ceil(std::sqrt(Area) * (0.9 + 0.6 * Step / Steps)))));
        int Low = std::max(Tallest, int(std::ceil(Area / W))), High = Set.MaxSide;
        while (Low <= High) {
            const int Middle = Low + (High - Low) / 2;
            const long long Page = Pack(Set, Rule, Rects, W, Middle, false, nullptr);
            if (Page < 0) {
                Low = Middle + 1;
                continue;
            }
            if (Best < 0 || Page < Best) Best = Page;
            High = Middle - 1;
        }
    }
    return Best;
}

struct CResult {
    long long Area = -1;
    int Pages = 0;
    std::string Rule;
};

// Pages filled in turn at the largest size, the last one searched.
CResult Paged(const CSet &Set, const CRule &Rule, std::vector<CSize> Left) {
    CResult Result;
    Result.Area = 0;
    while (!Left.empty()) {
        ++Result.Pages;
        if (Pack(Set, Rule, Left, Set.MaxSide, Set.MaxSide, false, nullptr) >= 0) {
            const long long Last = SmallestPage(Set, Rule, Left);
            Result.Area += Last;
            return Result;
        }
        std::vector<bool> Taken;
        const long long Page = Pack(Set, Rule, Left, Set.MaxSide, Set.MaxSide, true, &Taken);
        if (Page == 0) return CResult();
        Result.Area += Page;
        std::vector<CSize> Rest;
        for (size_t Index = 0; Index < Left.size(); ++Index)
            if (!Taken[Index]) Rest.push_back(Left[Index]);
        Left.swap(Rest);
    }
    return Result;
}

bool Better(const CResult &A, const CResult &B) {
    if (A.Area < 0) return false;
    if (B.Area < 0) return true;
    return A.Pages != B.Pages ? A.Pages < B.Pages : A.Area < B.Area;
}

std::vector<CRule> Family(const std::string &Name, bool Large) {
    std::vector<CRule> Rules;
    if (Name == "maxrects") {
        const char *Names[] = {"bottom-left", "short-side", "long-side", "area"};
        for (int Rule = 0; Rule < (Large ? 2 : 4); ++Rule)
            Rules.push_back({Names[Rule], [Rule](int W, int H) {
                                 return std::unique_ptr<CBin>(new CMaxRects(W, H, EMaxRule(Rule)));
                             }});
    } else if (Name == "skyline") {
        for (const bool MinWaste : {false, true})
            for (const bool Map : {false, true})
                Rules.push_back({std::string(MinWaste ? "min-waste" : "bottom-left") + (Map ? "+map" : ""),
                                 [MinWaste, Map](int W, int H) {
                                     return std::unique_ptr<CBin>(new CSkyline(W, H, MinWaste, Map));
                                 }});
    } else {
        const char *Names[] = {"short-side", "long-side", "area"};
        const char *Cuts[] = {"shorter-axis", "longer-axis", "shorter-leftover", "longer-leftover", "max-area",
                              "min-area"};
        for (int Rule = 0; Rule < 3; ++Rule)
            for (int Cut = 0; Cut < 6; ++Cut)
                Rules.push_back({std::string(Names[Rule]) + "+" + Cuts[Cut], [Rule, Cut](int W, int H) {
                                     return std::unique_ptr<CBin>(
                                         new CGuillotine(W, H, EGuillotineRule(Rule), ECut(Cut)));
                                 }});
    }
    return Rules;
}

bool ReadSet(const char *Path, CSet &Set) {
    FILE *File = fopen(Path, "r");
    if (!File) return false;
    int Pages = 0, PowerOfTwo = 0, Square = 0;
    size_t Count = 0;
    bool Ok = fscanf(File, "%d %d %zu %d %d", &Set.MaxSide, &Pages, &Count, &PowerOfTwo, &Square) == 5;
    for (size_t Index = 0; Ok && Index < Count; ++Index) {
        CSize Rect;
        int Group;
        Ok = fscanf(File, "%d %d %d", &Rect.W, &Rect.H, &Group) == 3;
        Set.Rects.push_back(Rect);
    }
    fclose(File);
    Set.Pages = Pages, Set.PowerOfTwo = PowerOfTwo, Set.Square = Square;
    return Ok;
}

// Runs Job(0) to Job(Count - 1) on every processor.
void RunAll(size_t Count, const std::function<void(size_t)> &Job) {
    std::atomic<size_t> Next{0};
    std::vector<std::thread> Threads;
    for (unsigned Thread = 0; Thread < std::max(1u, std::thread::hardware_concurrency()); ++Thread)
        Threads.emplace_back([&] {
            for (size_t Index; (Index = Next.fetch_add(1)) < Count;) Job(Index);
        });
    for (std::thread &Thread : Threads) Thread.join();
}

} // namespace

int main(int Count, char **Arguments) {
    for (int Argument = 1; Argument < Count; ++Argument) {
        CSet Set;
        if (!ReadSet(Arguments[Argument], Set)) {
            fprintf(stderr, "frameloom_packfamilies: cannot read %s\n", Arguments[Argument]);
            return 1;
        }
        const bool Large = Set.Rects.size() > 2000;
        double Area = 0;
        for (const CSize &Rect : Set.Rects) Area += double(Rect.W) * Rect.H;
        for (const char *Name : {"maxrects", "skyline", "guillotine"}) {
            struct CJob {
                const CRule *Rule;
                const COrder *Order;
                CResult Result;
                double Milliseconds = 0;
            };
            const std::vector<CRule> Rules = Family(Name, Large);
            std::vector<CJob> Jobs;
            for (const CRule &Rule : Rules)
                for (const COrder &Order : Orders) {
                    const std::string Sort = Order.Name;
                    if (!Large || Sort == "area" || Sort == "height" || Sort == "long-side")
                        Jobs.push_back({&Rule, &Order, {}});
                }
            // The jobs run at once, each timed on its own thread: their sum is
            // the family's search on one thread.
            RunAll(Jobs.size(), [&](size_t Index) {
                CJob &Job = Jobs[Index];
                const auto Start = std::chrono::steady_clock::now();
                std::vector<CSize> Rects = Set.Rects;
                std::stable_sort(Rects.begin(), Rects.end(),
                                 [&](const CSize &A, const CSize &B) { return Job.Order->Key(A) > Job.Order->Key(B); });
                if (Set.Pages) {
                    Job.Result = Paged(Set, *Job.Rule, Rects);
                } else {
                    Job.Result.Area = SmallestPage(Set, *Job.Rule, Rects);
                    Job.Result.Pages = 1;
                }
                Job.Result.Rule = Job.Rule->Name + "/" + Job.Order->Name;
                Job.Milliseconds =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
            });
            CResult Best;
            double Milliseconds = 0;
            for (const CJob &Job : Jobs) {
                if (Better(Job.Result, Best)) Best = Job.Result;
                Milliseconds += Job.Milliseconds;
            }
            if (Best.Area > 0)
                printf("%s %s %.6f %.3f %d %s\n", Name, Arguments[Argument], Area / double(Best.Area), Milliseconds,
                       Best.Pages, Best.Rule.c_str());
            else
                printf("%s %s - - - -\n", Name, Arguments[Argument]);
            fflush(stdout);
        }
    }
    return 0;
}
