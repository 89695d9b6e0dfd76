# Type texts of types given in their Tcl list form, and ACC names, through the
# qzttypetest package in a stock tclsh.
set failures 0
proc check {name got want} {
    if {$got ne $want} {
        puts "FAIL $name\n  got:  $got\n  want: $want"
        incr ::failures
    } else {
        puts "ok   $name"
    }
}
proc check_error {name script want} {
    if {![catch {uplevel 1 $script} msg]} {
        puts "FAIL $name: no error, result $msg"
        incr ::failures
    } else {
        check $name $msg $want
    }
}
load $env(QZTTYPETEST_LIB)

# Kinds: 0 scalar, 1 array, 2 record, 3 enum, 10 reg, 12 bit, 51 string literal.
set int32 {0 4 -2147483648 2147483647 0 1}
set logic8 {10 8 7 0 262153}
set sv_int {12 4 31 0 278571}
set colour {3 1 {RED GREEN BLUE} 0 0 2 1}
set arr [list 1 0 3 0 -1 0 0 $logic8]
set rec [list 2 0 2 2 0 0 0 [list a 0 $int32 0] [list b 4 $colour 0]]

check describe-scalar [typetest::describe {0 4 1 10 0 1}] "VHDL Integer type (1 to 10)\n"
check describe-enum [typetest::describe $colour] \
    "Enumeration type (RED to BLUE) \[3 enumeration literals\]\n  (RED,GREEN,BLUE)\n"
check describe-enum-down [typetest::describe {3 1 {A B C} 0 2 0 -1}] \
    "Enumeration type (C downto A) \[3 enumeration literals\]\n  (C,B,A)\n"
check describe-reg [typetest::describe $logic8] "Register \[7:0\]\n"
check describe-int [typetest::describe $sv_int] "int\n"
check describe-record [typetest::describe $rec] [join {
    "Record \[2 elements\]"
    "  Element #1 \"a\" =>"
    "    VHDL Integer type (-2147483648 to 2147483647)"
    "  Element #2 \"b\" =>"
    "    Enumeration type (RED to BLUE) \[3 enumeration literals\]"
    "      (RED,GREEN,BLUE)" ""} "\n"]
check describe-array [typetest::describe $arr] "Array(3 downto 0) \[length 4\] of\n  Register \[7:0\]\n"
check short-record [typetest::short $rec] \
    "Record a Integer type (-2147483648 to 2147483647) b Enumeration type (RED to BLUE) \[3 enumeration literals\](RED,GREEN,BLUE)"
check short-time [typetest::short {9 8 {0 0} {{0 1000}} 1}] "TIME"
check summary-array [typetest::summary $arr] "TD_ARRAY \[3:0\] <TD_REG \[7:0\]>"
check summary-record [typetest::summary $rec] "TD_RECORD{a, b}"
check decl-logic [typetest::decl $logic8] "packed logic\[7:0\]"
check decl-array [typetest::decl $arr] "packed logic\[7:0\] \[3:0\]"
check decl-int [typetest::decl $sv_int] "int"
# A string literal's list carries only kind and size, so it has no characters.
check decl-string [typetest::decl {51 12 0 95 0}] "string\[0\]"
check decl-unknown [typetest::decl {62 0}] "** unknown type **"

# ACC names
check acc-net [typetest::acc 25] {accNet accNet Net}
check acc-netbit [typetest::acc 216] {accNet accNetBit Net}
check acc-none [typetest::acc 24] {{} <unknown> {}}

# Lists that are not types
foreach {name list} {
    empty {}
    unsplittable "\{"
    kind-too-big {296 4}
    short-scalar {0 4 1 2}
    non-numeric {0 4 1 x 0 1}
    fraction {0 4 1 2.5 0 1}
    enum-no-literals {3 1 {} 0 0 0 1}
    enum-bound-outside {3 1 {A B} 0 0 5 1}
    record-over-counted {2 0 1 2 0 0 0 {a 0 {0 4 0 1 0 1} 0}}
    record-missing-members {2 0 3 3 0 0 0 {a 0 {0 4 0 1 0 1} 0}}
} {
    check_error bad-$name [list typetest::describe $list] "not a type list: $list"
}

if {$failures} {
    puts "$failures failure(s)"
    exit 1
}
puts "all passed"
