// Tool names, message-id prefixes, message groups and the number blocks of outside tools.
//
// All programs share one space of message numbers, so a report names the program that
// issued it (the current tool code) and a user's message id may name the program it
// belongs to. The tool code is process-wide; each program sets it once at start-up,
// before its first report (which also connects the message system to the base
// services' report seams).
#pragma once

/// Sets the current tool code (0 until a program sets it) and connects the message
/// system to the base services' seams.
void msgSetToolType(int code);
/// Sets the tool code alone (tests).
void msgSetToolTypeOnly(int code);
/// The current tool code.
int msgGetToolType();
/// The tool-table name of the current code: "" for 0, "<UNKNOWN tool>" outside 0-32.
const char* msgToolName();
/// The short name of a group: "" for 0, "<UNKNOWN group>" outside 0-12.
const char* msgGroupName(int group);
/// The group of a message's catalog entry; 0 before initialisation or for an unknown
/// number.
int msgGetGroup(int number);
/// 0 when the prefix is NULL, empty or a known program prefix (compared exactly);
/// 1 otherwise.
int msgIsUnknownToolPrefix(const char* prefix);
/// Stores the first and last number of a tool code's block where a pointer is given;
/// returns the last number when `last` is given, else the first.
int msgToolNumberRange(int code, int* first, int* last);
