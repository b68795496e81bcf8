/*
 * Builds small atlas models in memory for tests to hand to the writers, with no packing run behind
 * them. An animation must be added before its entries: AddAnimation returns its index, MakeEntry
 * puts that index into a frame, and AddEntry files the frame under it. The frames of a model share
 * one list, so an entry's number follows from the order of the calls. Aliases and some tests refer
 * to entries by that number, so an entry slipped in ahead of others shifts what they point at.
 */
#include "atlas/AtlasTestModels.h"

// Shown takes its size from Frame, so the two rectangles differ only in position. A 10 x 12 piece
// at 3,2 of a 16 x 16 source counts as trimmed; a 16 x 16 piece at 0,0 does not. An Index given
// here is lost once the entry goes through AddEntry.
CAtlasFrame MakeEntry(const std::string &Key, size_t Page, CAtlasRect Frame, int ShownX, int ShownY, int SourceWidth,
                      int SourceHeight, size_t Animation, size_t Index, int64_t AliasOf) {
    CAtlasFrame Entry;
    Entry.Key = Key;
    Entry.Page = Page;
    Entry.Frame = Frame;
    Entry.Shown = CAtlasRect{ShownX, ShownY, Frame.Width, Frame.Height};
    Entry.SourceWidth = SourceWidth;
    Entry.SourceHeight = SourceHeight;
    Entry.Trimmed = ShownX != 0 || ShownY != 0 || Frame.Width != SourceWidth || Frame.Height != SourceHeight;
    Entry.AliasOf = AliasOf;
    Entry.Animation = Animation;
    Entry.Index = Index;
    return Entry;
}

size_t AddAnimation(CAtlasModel &Model, const std::string &Name, int Fps, bool FpsGiven) {
    CAtlasAnimation Animation;
    Animation.Name = Name;
    Animation.Fps = Fps;
    Animation.FpsGiven = FpsGiven;
    Model.Animations.push_back(Animation);
    return Model.Animations.size() - 1;
}

void AddEntry(CAtlasModel &Model, CAtlasFrame Entry) {
    // Entry.Animation must be an index from AddAnimation on this same model; it is not checked.
    CAtlasAnimation &Animation = Model.Animations[Entry.Animation];
    Entry.Index = Animation.Frames.size();
    if (Animation.Frames.empty()) Animation.Page = Entry.Page;
    // The size before the append is the number the entry is about to get, so this line must come
    // before the one that stores it.
    Animation.Frames.push_back(Model.Frames.size());
    Model.Frames.push_back(Entry);
}

CAtlasModel MakeCoverageModel() {
    CAtlasModel Model;
    Model.Version = "1.30";
    Model.Pages = {CAtlasPage{"sheet 0.png", 64, 64, {"atlas1"}},
                   CAtlasPage{"sub/p&g \"1\" <\xc3\xa9>#%.png", 32, 40, {"atlas0"}}};
    const size_t Walk = AddAnimation(Model, "walk", 10, false);
    AddEntry(Model, MakeEntry("walk0000.png", 0, {0, 0, 16, 16}, 0, 0, 16, 16, Walk, 0));
    AddEntry(Model, MakeEntry("walk0001.png", 0, {16, 0, 10, 12}, 3, 2, 16, 16, Walk, 0));
    // Mirrored: its pixels lie at the right of its frame.
    AddEntry(Model, MakeEntry("walk0002.png", 1, {0, 0, 9, 16}, 7, 0, 16, 16, Walk, 0));
    const size_t Hop = AddAnimation(Model, "hop2", 12, true);
    // Alias of entry 1, walk0001.png, with the same offset and source size; the next one has the
    // same pixels at 1,1 of a 14 x 15 frame, so it cannot share that description.
    AddEntry(Model, MakeEntry("hop0000.png", 0, {16, 0, 10, 12}, 3, 2, 16, 16, Hop, 0, 1));
    AddEntry(Model, MakeEntry("hop0001.png", 0, {16, 0, 10, 12}, 1, 1, 14, 15, Hop, 0, 1));
    // Trimmed away whole: one transparent pixel at the frame's corner.
    AddEntry(Model, MakeEntry("hop0000.png#2", 0, {30, 20, 1, 1}, 0, 0, 16, 16, Hop, 0));
    const size_t Quoted = AddAnimation(Model, "a \"q\" <&> '\xc3\xa9'\tx", 24, true);
    // A facet of a larger frame.
    AddEntry(Model, MakeEntry("dir/a \"q\" <&> \xc3\xa9\t.png", 1, {10, 0, 20, 30}, 2, 4, 24, 40, Quoted, 0));
    AddEntry(Model, MakeEntry("dir/b.png", 1, {0, 20, 8, 8}, 0, 0, 8, 8, Quoted, 0));
    AddAnimation(Model, "empty", 10, false);
    const size_t Digit = AddAnimation(Model, "9lives", 5, true);
    AddEntry(Model, MakeEntry("9.png", 0, {40, 0, 12, 10}, 0, 0, 12, 10, Digit, 0));
    const size_t Dash = AddAnimation(Model, "-1x", 7, false);
    AddEntry(Model, MakeEntry("m.png", 0, {40, 10, 4, 4}, 0, 0, 4, 4, Dash, 0));
    return Model;
}

CAtlasModel MakeGoldenPagedModel(const std::string &Prefix) {
    CAtlasModel Model;
    Model.Version = "1.30";
    Model.Pages = {CAtlasPage{Prefix + "0.png", 34, 32, {Prefix + "g1.json"}},
                   CAtlasPage{Prefix + "1.png", 10, 20, {Prefix + "g0.json"}}};
    const std::string Folder = "q\"\\\xc3\xa9/";
    const size_t Walk = AddAnimation(Model, "walk", 10, false);
    AddEntry(Model, MakeEntry(Folder + "walk0000.png", 0, {24, 0, 10, 32}, 11, 0, 32, 32, Walk, 0));
    AddEntry(Model, MakeEntry(Folder + "walk0001.png", 0, {0, 0, 12, 32}, 10, 0, 32, 32, Walk, 0));
    const size_t Left = AddAnimation(Model, "le\"ft\t\x01\x1f" "\xc3\xa9/", 10, false);
    AddEntry(Model, MakeEntry(Folder + "walk0003.png", 0, {12, 0, 12, 32}, 10, 0, 32, 32, Left, 0));
    // The last argument names entry 0, walk0000.png, whose page rectangle is repeated here.
    AddEntry(Model, MakeEntry(Folder + "walk0004.png", 0, {24, 0, 10, 32}, 11, 0, 32, 32, Left, 0, 0));
    const size_t Facet = AddAnimation(Model, "walk#2", 10, false);
    AddEntry(Model, MakeEntry("examples/walk0005.png", 1, {0, 0, 10, 20}, 11, 4, 32, 32, Facet, 0));
    const size_t Twice = AddAnimation(Model, "walk#3", 10, false);
    AddEntry(Model, MakeEntry("examples/walk0005.png#2", 0, {12, 0, 12, 32}, 10, 0, 32, 32, Twice, 0, 2));
    return Model;
}

CAtlasModel MakeGoldenStripModel() {
    CAtlasModel Model;
    Model.Version = "1.30";
    // Expected as "RGB888" in the strip's golden atlas, where the paged models, which leave the
    // depth alone, expect "RGBA8888".
    Model.BitsPerPixel = 24;
    Model.Pages = {CAtlasPage{"strip.png", 64, 48, {}}};
    const size_t Walk = AddAnimation(Model, "walk", 10, false);
    AddEntry(Model, MakeEntry("examples/walk0000.png", 0, {0, 0, 32, 32}, 0, 0, 32, 32, Walk, 0));
    AddEntry(Model, MakeEntry("examples/walk0001.png", 0, {32, 0, 32, 32}, 0, 0, 32, 32, Walk, 0));
    const size_t Coin = AddAnimation(Model, "coin", 10, false);
    AddEntry(Model, MakeEntry("examples/coin0002.png", 0, {0, 32, 16, 16}, 0, 0, 16, 16, Coin, 0));
    return Model;
}
