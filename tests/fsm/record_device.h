// A drawing device that writes every call as one text line, for the painter tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "fsm/fsm_device.h"

// Records drawing calls as text, so that a test can compare a whole drawing with expected strings.
// The constructor fills a table of callbacks, and drawing code gets a pointer to that table from
// device(). Each drawing callback turns its arguments into one line and appends it to the list in
// the recorder that owns the table, in call order. The two measuring callbacks answer with
// estimates and record nothing. take() hands over the lines gathered so far and starts an empty
// list.
struct RecordDevice {
    // Must stay the first member: of() casts the address of this table straight to the recorder,
    // which holds only while both start at the same address.
    DrawDevice slots{};
    std::vector<std::string> calls;

    static RecordDevice* of(DrawDevice* d) { return reinterpret_cast<RecordDevice*>(d); }
    static void add(DrawDevice* d, const std::string& s) { of(d)->calls.push_back(s); }
    static std::string n(long v) { return std::to_string(v); }
    // Three fixed decimals, so 1 reads "1.000" and smaller float differences do not reach the
    // recorded text.
    static std::string f(double v)
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.3f", v);
        return buf;
    }
    // Channels appear in decimal as stored: a red of 0xff00 with no green or blue gives
    // "65280/0/0".
    static std::string c(const FsmColor* col)
    {
        return n(col->red) + "/" + n(col->green) + "/" + n(col->blue);
    }
    // Each point brings its own leading space, so callers put none after the verb: (1,2) and (3,4)
    // after "poly" give "poly 1,2 3,4".
    static std::string pts(int count, const int32_t* xs, const int32_t* ys)
    {
        std::string t;
        for (int i = 0; i < count; ++i)
            t += " " + n(xs[i]) + "," + n(ys[i]);
        return t;
    }

    RecordDevice()
    {
        slots.beginPage = [](DrawDevice* d, int32_t x, int32_t y, int r) {
            add(d, "page " + n(x) + " " + n(y) + " " + n(r));
        };
        slots.setLineStyle = [](DrawDevice* d, int32_t w, const FsmColor* col, int dash) {
            add(d, "pen " + n(w) + " " + c(col) + " " + n(dash));
        };
        slots.setTextStyle = [](DrawDevice* d, float size, const FsmColor* col) {
            add(d, "font " + f(size) + " " + c(col));
        };
        slots.line = [](DrawDevice* d, int32_t a, int32_t b, int32_t x, int32_t y) {
            add(d, "line " + n(a) + "," + n(b) + " " + n(x) + "," + n(y));
        };
        slots.polyline = [](DrawDevice* d, int count, const int32_t* xs, const int32_t* ys) {
            add(d, "poly" + pts(count, xs, ys));
        };
        slots.dot = [](DrawDevice* d, int32_t x, int32_t y, int32_t s) {
            add(d, "dot " + n(x) + "," + n(y) + " " + n(s));
        };
        slots.circle = [](DrawDevice* d, int32_t x, int32_t y, int32_t s) {
            add(d, "circle " + n(x) + "," + n(y) + " " + n(s));
        };
        slots.arcus = [](DrawDevice* d, float x, float y, float dia, float s, float e) {
            add(d, "arc " + f(x) + "," + f(y) + " " + f(dia) + " " + f(s) + " " + f(e));
        };
        slots.filledCircle = [](DrawDevice* d, int32_t x, int32_t y, int32_t s) {
            add(d, "fcircle " + n(x) + "," + n(y) + " " + n(s));
        };
        slots.filledRect = [](DrawDevice* d, int32_t a, int32_t b, int32_t x, int32_t y) {
            add(d, "frect " + n(a) + "," + n(b) + " " + n(x) + "," + n(y));
        };
        slots.arrowHead = [](DrawDevice* d, int32_t a, int32_t b, int32_t x, int32_t y) {
            add(d, "arrow " + n(a) + "," + n(b) + " " + n(x) + "," + n(y));
        };
        slots.filledTriangle = [](DrawDevice* d, int32_t a, int32_t b, int32_t x, int32_t y, int32_t u,
                                  int32_t v) {
            add(d, "ftri " + n(a) + "," + n(b) + " " + n(x) + "," + n(y) + " " + n(u) + "," + n(v));
        };
        slots.colorRect = [](DrawDevice* d, int32_t a, int32_t b, int32_t x, int32_t y, const FsmColor* col) {
            add(d, "crect " + n(a) + "," + n(b) + " " + n(x) + "," + n(y) + " " + c(col));
        };
        slots.colorCircle = [](DrawDevice* d, int32_t x, int32_t y, int32_t s, const FsmColor* col) {
            add(d, "ccircle " + n(x) + "," + n(y) + " " + n(s) + " " + c(col));
        };
        slots.colorPolygon = [](DrawDevice* d, int count, const int32_t* xs, const int32_t* ys,
                                const FsmColor* col) { add(d, "cpoly" + pts(count, xs, ys) + " " + c(col)); };
        // len limits the copy, so t need not end there; it must not be negative, as the cast would
        // make it huge.
        slots.text = [](DrawDevice* d, const char* t, int len, int32_t x, int32_t y, uint32_t flags) {
            add(d, "text " + std::string(t, static_cast<size_t>(len)) + " " + n(x) + "," + n(y) + " " +
                       n(flags));
        };
        // Adds no line, so measuring text more or less often leaves the recorded output unchanged.
        slots.textWidth = [](DrawDevice*, const char* t, float size) {
            return FsmTextWidthEstimate(t, size);
        };
        slots.textBox = [](DrawDevice*, float size, const char*, int len, uint32_t flags, int32_t* l,
                           int32_t* r, int32_t* t,
                           int32_t* b) { FsmTextBoxEstimate(size, len, flags, l, r, t, b); };
    }
    // Points into this object, so the recorder must outlive its use and stay in place.
    DrawDevice* device() { return &slots; }
    std::vector<std::string> take()
    {
        auto out = calls;
        calls.clear();
        return out;
    }
};
