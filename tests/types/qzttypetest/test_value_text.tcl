# Value text through the qzttypetest package: typetest::format, typetest::vhdl and
# typetest::parse on types given in their Tcl list form, values as hex bytes.
set failures 0
proc check {name got want} {
    if {$got ne $want} {
        puts "FAIL $name\n  got:  $got\n  want: $want"
        incr ::failures
    } else {
        puts "ok   $name"
    }
}
proc check_error {name script} {
    if {![catch {uplevel 1 $script} msg]} {
        puts "FAIL $name: no error, result $msg"
        incr ::failures
    } else {
        puts "ok   $name"
    }
}
load $env(QZTTYPETEST_LIB)

set byte_range {0 4 0 255 0 1}
set int32 {0 4 -2147483648 2147483647 0 1}
set logic8 {10 8 7 0 262153}
set colour {3 1 {RED GREEN BLUE} 0 0 2 1}
set rec [list 2 0 2 2 0 0 0 [list a 0 $int32 0] [list b 4 $int32 0]]
set prefix 0x04000000

check fmt-hex [typetest::format $byte_range 64000000 16] 64
check fmt-oct [typetest::format $byte_range 64000000 8] 144
check fmt-prefix [typetest::format $byte_range 64000000 [expr {$prefix | 16}]] 8'h64
check fmt-bin-width [typetest::format $byte_range 64000000 2 8] 01100100
check fmt-stars [typetest::format $byte_range 64000000 10 2] **
check fmt-neg [typetest::format $int32 fbffffff [expr {$prefix | 10}]] -32'd5
check fmt-range [typetest::format $byte_range 2c010000 10] ?(300)
check fmt-vector-hex [typetest::format $logic8 a500000000000000 16] a5
check fmt-vector-unknown [typetest::format $logic8 ff000000f0000000 16] xf
check fmt-vector-z [typetest::format $logic8 0f000000f0000000 16] zf
check fmt-enum [typetest::format $colour 01 1] GREEN
check fmt-record [typetest::format $rec 0100000002000000 1] {1 2}
check fmt-record-pattern [typetest::format $rec 0100000002000000 99] {'{a:1, b:2}}

check vhdl-int [typetest::vhdl $int32 fbffffff] -5
check vhdl-enum [typetest::vhdl $colour 02] BLUE
check vhdl-record [typetest::vhdl $rec 0100000002000000] {(1, 2)}

check parse-verilog [typetest::parse $logic8 8'hA5] a500000000000000
check parse-vhdl [typetest::parse $logic8 16#A5#] a500000000000000
check parse-xz [typetest::parse $logic8 8'hxz] f0000000ff000000
check parse-int [typetest::parse $int32 42] 2a000000
check parse-enum [typetest::parse $colour green] 01
check parse-record [typetest::parse $rec {{1 2}}] 0100000002000000
check_error parse-bad-digit {typetest::parse $logic8 102}
check_error parse-zero-size {typetest::parse $logic8 0'h1}
check_error parse-enum-miss {typetest::parse $colour purple}

if {$failures} {
    puts "$failures failure(s)"
    exit 1
}
puts "all passed"
