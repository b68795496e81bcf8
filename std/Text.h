#pragma once
// Text utilities over NUL-terminated 8-bit strings held in caller-owned buffers.
// None allocates, keeps state or prints. A limit counts characters, not the
// terminator, so a destination needs limit + 1 bytes; -1 means no limit, and then
// the caller guarantees the room.

// Number of characters before the terminator; 0 for null.
int TextLength(const char *Text);

// Sets Target to Source, or to its first Limit characters. Same pointer or null
// Target: nothing is written. Null Source: Target becomes empty. Source may lie
// inside Target's buffer after its first character (copying Target + 1 onto Target
// removes the first character), since the copy runs front to back.
void CopyText(const char *Source, char *Target, int Limit);

// Copies Source up to, not including, its separator number SeparatorsToPass + 1;
// a source with fewer separators is copied whole. Guards as CopyText.
void CopyTextUntil(const char *Source, char *Target, char Separator, int Limit, int SeparatorsToPass);

// Copies segment Index (from 0) of a Separator-divided Text into Target. Empty
// segments exist; only an Index beyond the number of separators gives false, with
// Target empty. Null Text counts as empty. Target must not be null.
bool CopySegment(const char *Text, int Index, char *Target, char Separator, int Limit, bool SkipWhite);

// Appends Source to Target's text; Limit caps the total length of Target's text.
void AppendText(const char *Source, char *Target, int Limit);

// Appends Separator only when Target's text is not empty, so separators stand
// between items and never before the first.
void AppendSeparator(char *Target, const char *Separator);

// Index of occurrence Occurrence (from 0) of Char in Text; -1 when there is none.
int CharPosition(char Char, const char *Text, int Occurrence);

// Occurrences of Char in Text before End (null: up to the terminator).
int CountChar(char Char, const char *Text, const char *End);

// Sum of CountChar over Text for every character of Set, in order.
int CountCharsOf(const char *Text, const char *Set);

// Position just after the first occurrence of Searched in Text; null when it is
// not found or when either text is null or Text is empty.
const char *FindAfter(const char *Text, const char *Searched);
char *FindAfter(char *Text, const char *Searched);

// First position that is not white space; null for null.
const char *SkipWhiteSpace(const char *Text);
char *SkipWhiteSpace(char *Text);

// Blank, tab, carriage return and line feed only.
bool IsWhiteSpace(char Char);

// ASCII a-z and the Latin-1 umlauts ä, ö, ü upper-cased; every other byte unchanged.
char CharToUpper(char Char);

// Case-insensitive equality of whole texts (Length -1) or of their first Length
// characters. A null text is never equal to anything, even for Length 0.
bool EqualNoCase(const char *First, const char *Second, int Length);
