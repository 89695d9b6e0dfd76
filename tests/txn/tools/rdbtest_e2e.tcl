# The registry's Tcl commands in tclsh through the rdbtest extension: usage and misuse
# texts, access types registered under type ids, access objects managed and unmanaged,
# the find answers, reports, statistics and ambiguous names.
# Environment: RDBTEST_LIB (the extension), TXNREC (writes the log file opened here).
set failures 0
proc check {what script want {wantCode 0}} {
    global failures
    set code [catch {uplevel 1 $script} got]
    if {$code != $wantCode || $got ne $want} {
        puts "FAIL: $what\n  got  ($code) [list $got]\n  want ($wantCode) [list $want]"
        incr failures
    }
}

set dir [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] rdbtest_[pid]]
file mkdir $dir
set log [file join $dir f.zvx]
set rec [open "|[list $env(TXNREC) $log] 2>@1" r+]
puts $rec "close"
close $rec

load $env(RDBTEST_LIB) Rdbtest

check "open" {rdbtest open $log d} rdb-d
check "open a missing file" {catch {rdbtest open $dir/missing.zvx m}} 1

# Usage and misuse.
set usage "Usage: qzt_rdb \[report|stats|find|items|type|trace|help\]"
check "qzt_rdb alone" {qzt_rdb} $usage
check "help" {qzt_rdb help} $usage
check "h is help" {qzt_rdb h} $usage
check "items is no keyword" {qzt_rdb items} $usage 1
check "-dataset last" {qzt_rdb report -dataset} "No dataset name specified for -dataset switch." 1
check "unknown dataset" {qzt_rdb report -dataset nosuch} "Dataset not found: nosuch" 1
check "trace" {qzt_rdb trace} [list "qzt_rdb trace operation only supported in active simulation."]
check "typedata usage" {qzt_rdb typedata} "Usage: qzt_rdb type ...\n" 1
check "typedata help" {qzt_rdb typedata help} "Usage: qzt_rdb type ...\n"
check "objects without a name" {qzt_rdb objects} $usage 1
check "unknown class" {qzt_rdb objects Foo} "Class entry not found: Foo" 1
check "class stats without class debug" {qzt_rdb stats} \
    [list [list "class type count" 0] [list "class instance count (total)" n/a] \
         [list "class instance count (peak)" n/a] [list "class instance count (current)" n/a]]
check "class lookup without class debug" {qzt_rdb find @node@5} \
    [list "Class debug mode (-classdebug) not enabled.  Class instances are not available."] 1
check "accessinfo alone" {qzt_accessinfo} "qzt_accessinfo: No arguments specified."
check "no operation" {qzt_accessinfo bogus} "qzt_accessinfo: No operation specified." 1
check "no access type" {qzt_accessinfo objects} "qzt_accessinfo: No access type specified." 1
check "accessinfo -dataset last" {qzt_accessinfo report -dataset} \
    "qzt_accessinfo: No dataset name specified for -dataset switch." 1
check "accessinfo unknown dataset" {qzt_accessinfo -dataset nosuch report} "Dataset not found: nosuch" 1

# Access types under type ids; ids a DOID cannot hold are refused.
check "register" {rdbtest access node 3} 3
check "taken id" {rdbtest access other 3} 0
check "id above 16 bits" {rdbtest access big 70000} 70000
check "id too large" {rdbtest access huge 131072} 0
check "negative id" {rdbtest access neg -4} 0
check "doid 3/5" {rdbtest doid 3 5} "0x00050003 0x00000000"
check "doid 70000/1" {rdbtest doid 70000 1} "0x00011170 0x80000000"
check "text" {rdbtest text 3 5 0} "@node@5"
check "text of 0" {rdbtest text 0 0 0} "@0"
check "text of 0 refused" {rdbtest text 0 0 1} "<Bad data>"
check "text of an unknown type" {rdbtest text 9 1 1} "<Bad data>"

# Objects.
rdbtest manage 3 5
rdbtest manage 3 7
rdbtest manage 3 5 ;# counted again, kept once
check "objects in descending order" {qzt_accessinfo objects node} {@node@7 @node@5}
check "objects by another case" {qzt_accessinfo o NODE} {@node@7 @node@5}
check "exists" {qzt_accessinfo find @node@5} [list "@node@5 exists"]
check "destroyed" {qzt_accessinfo find @node@6} [list "@node@6 has been destroyed"]
check "not yet created" {qzt_accessinfo find @node@9} [list "@node@9 not yet created"]
check "not a reference" {qzt_accessinfo find node} [list ""]
check "unknown type" {qzt_accessinfo find @nosuch@1} [list "Type not found: nosuch"] 1
check "bad number" {qzt_accessinfo find @node@0} [list "Illegal reference ID: @node@0"] 1
check "stats" {qzt_accessinfo stats} \
    [list [list "access type count" 2] [list "access object count (total)" 3] \
         [list "access object count (peak)" 3] [list "access object count (current)" 3]]
rdbtest unmanage 3 5
check "after unmanage" {qzt_accessinfo objects node} {@node@7}
check "unmanaged is destroyed" {qzt_accessinfo find @node@5} [list "@node@5 has been destroyed"]
check "report" {qzt_accessinfo report} \
    [list [list node node {Total 3} {Peak 3} {Current 2}] [list big big {Total 0} {Peak 0} {Current 0}]]
check "typelist" {qzt_accessinfo typelist} {{node node} {big big}}
check "class report is empty" {qzt_rdb report} ""

# A second access type of the same name makes the plain name ambiguous.
check "same name" {rdbtest access node 12} 12
check "ambiguous" {qzt_accessinfo objects node} \
    "Access type name does not resolve to a unique type: node" 1

file delete -force $dir
if {$failures} {
    puts "$failures failure(s)"
    exit 1
}
puts "all passed"
exit 0
