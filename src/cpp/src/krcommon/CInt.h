#pragma once
// Integer text: conversion both ways with the int range checked, and how long an integer a
// text begins with.

#include "krcommon/CKRString.h"

class CInt
{
public:
    // The decimal text of the value. On failure the text is empty and the result false.
    static bool ToString(int nValue, CKRString& rStrValue);
    // "INT_MIN", "INT_MAX", or the whole text as an optional sign and decimal digits within
    // the int range. On failure the value is 0 and the result false.
    static bool FromString(const CKRString& rStrValue, int& rnValue);
    // The length of the integer at the start of the text (7 for "INT_MIN" or "INT_MAX"), 0
    // when there is none. Equal to the text's length when the whole text is an integer.
    static int BeginsString(const CKRString& rStrValue);
};

// "st", "nd", "rd" or "th" for the number; 11 to 13 and negative numbers take "th".
const char* GetOrdinalSuffix(int nValue);
