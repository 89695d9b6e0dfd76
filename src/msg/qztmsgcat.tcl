# Message catalog package: keeps the message definitions of every tool in one array,
# keyed by locale, namespace (and tool, for external message files) and message number,
# and answers lookups from the caller's namespace outwards, most specific locale first.
#
# Every program evaluates this script in the private catalog interpreter and then loads
# the built-in database text into the array; the message explanation program also loads
# the message files that lie beside the install.

package require Tcl 8.2
package provide qztmsgcat 1.3.4

namespace eval ::qztmsgcat {
    namespace export mc mcload mclocale mcmax mcmset mcpreferences mcset mcunknown

    # Whether updates and new entries keep the explanation (value element 8).
    variable loadFullDesc 0
    # The current locale, lower case, and the locales searched, most specific first.
    variable Locale ""
    variable Loclist {}
    # Every entry, indexed by its key list.
    variable Msgs
    array set Msgs {}
    # The database text, set by the program before setMsgs loads it.
    variable newMsgs {}
}

proc ::qztmsgcat::mc {idx args} {
    variable Msgs
    variable Loclist
    variable Locale
    if {[array size Msgs] == 0} {
        uplevel 1 [list [namespace origin mcload] [file join $::env(KESTROW) ../messages/]]
    }
    set ns [uplevel 1 [list ::namespace current]]
    while {$ns ne ""} {
        foreach loc $Loclist {
            set key [list $loc $ns $idx]
            if {[info exists Msgs($key)]} {
                if {[llength $args] == 0} {
                    return $Msgs($key)
                }
                return [uplevel 1 [linsert $args 0 ::format $Msgs($key)]]
            }
        }
        set ns [namespace parent $ns]
    }
    return [uplevel 1 [linsert $args 0 [namespace origin mcunknown] $Locale $idx]]
}

proc ::qztmsgcat::mcExternal {toolName idx args} {
    variable Msgs
    variable Loclist
    variable Locale
    if {[array size Msgs] == 0} {
        uplevel 1 [list [namespace origin mcload] [file join $::env(KESTROW) ../messages/]]
    }
    set ns [uplevel 1 [list ::namespace current]]
    while {$ns ne ""} {
        foreach loc $Loclist {
            set key [list $loc $toolName $ns $idx]
            if {[info exists Msgs($key)]} {
                if {[llength $args] == 0} {
                    return $Msgs($key)
                }
                return [uplevel 1 [linsert $args 0 ::format $Msgs($key)]]
            }
        }
        set ns [namespace parent $ns]
    }
    return [uplevel 1 [linsert $args 0 [namespace origin mcunknown] $Locale $idx]]
}

proc ::qztmsgcat::setMsgs {} {
    variable Msgs
    variable newMsgs
    array set Msgs $newMsgs
}

proc ::qztmsgcat::iterateMsgs {} {
    variable Msgs
    if {[array size Msgs] == 0} {
        uplevel 1 [list [namespace origin mcload] [file join $::env(KESTROW) ../messages/]]
    }
    set keys [array names Msgs]
    # The database text stands in no order; built-in keys are visited by number.
    if {[llength [lindex $keys 0]] == 3} {
        set keys [lsort -integer -index 2 $keys]
    }
    foreach key $keys {
        msgTCLentryPoint $Msgs($key)
    }
}

proc ::qztmsgcat::iterateMsgsExternal {tool} {
    variable Msgs
    set all [expr {[llength $tool] >= 2}]
    foreach {key value} [array get Msgs] {
        if {$all || [lindex $key 1] eq $tool} {
            msgTCLentryPoint $value
        }
    }
}

proc ::qztmsgcat::serializeMsgs {} {
    variable Msgs
    puts -nonewline stdout [array get Msgs]
    flush stdout
}

proc ::qztmsgcat::mclocale {args} {
    variable Locale
    variable Loclist
    set len [llength $args]
    if {$len > 1} {
        return -code error {wrong # args: should be "mclocale ?newLocale?"}
    }
    if {$len == 1} {
        set newLocale [lindex $args 0]
        # The locale names message files; a directory part could reach any file.
        if {$newLocale ne [file tail $newLocale]} {
            return -code error "invalid locale \"$newLocale\": must be a name without a directory part"
        }
        set Locale [string tolower $newLocale]
        set Loclist {}
        set word ""
        foreach part [split $Locale _] {
            set word [string trim "${word}_${part}" _]
            if {$word ne [lindex $Loclist 0]} {
                set Loclist [linsert $Loclist 0 $word]
            }
        }
    }
    return $Locale
}

proc ::qztmsgcat::mcpreferences {} {
    variable Loclist
    return $Loclist
}

proc ::qztmsgcat::mcload {langdir} {
    if {![file isdirectory $langdir]} {
        return 0
    }
    set count 0
    foreach locale [mcpreferences] {
        set langfile [file join $langdir $locale.msg]
        if {![file exists $langfile]} {
            continue
        }
        incr count
        set fid [open $langfile r]
        fconfigure $fid -encoding utf-8
        set script [read $fid]
        close $fid
        if {[catch {uplevel 1 $script} result]} {
            return -code error "error in message file \"$langfile\": $result"
        }
    }
    return $count
}

proc ::qztmsgcat::mcloadExternal {} {
    variable Msgs
    array unset Msgs
    array set Msgs {}
    set count 0
    if {[info exists ::env(KESTROW)]} {
        incr count [uplevel 1 [list [namespace origin mcload] [file join $::env(KESTROW) ../messages/]]]
    }
    if {[info exists ::env(ZNV_AMS_HOME)]} {
        incr count [uplevel 1 [list [namespace origin mcload] \
                [file join $::env(ZNV_AMS_HOME) messages/]]]
    }
    if {[info exists ::env(QZT_EXTERNAL_MSG)]} {
        incr count [uplevel 1 [list [namespace origin mcload] $::env(QZT_EXTERNAL_MSG)]]
    }
    return $count
}

proc ::qztmsgcat::mcupdate {locale id flags group exitcode level} {
    variable Msgs
    variable loadFullDesc
    set locale [string tolower $locale]
    set ns [uplevel 1 [list ::namespace current]]
    set key [list $locale $ns $id]
    if {![info exists Msgs($key)]} {
        return -code error "message $locale $ns $id does not exist to update."
    }
    set old $Msgs($key)
    # src, defaultLevel, attr and id stay; the explanation only while it is kept.
    set value [list [lindex $old 0] $flags $group $exitcode $level \
            [lindex $old 5] [lindex $old 6] [lindex $old 7]]
    if {$loadFullDesc} {
        lappend value [lindex $old 8]
    }
    set Msgs($key) $value
    return
}

proc ::qztmsgcat::mcset {locale id src attr full flags group exitcode level defaultLevel args} {
    variable Msgs
    variable loadFullDesc
    switch -- [llength $args] {
        0 { set dest $src }
        1 { set dest [lindex $args 0] }
        default {
            return -code error {wrong # args: should be "mcset locale id src attr full flags group exitcode level defaultLevel ?dest?"}
        }
    }
    set locale [string tolower $locale]
    set ns [uplevel 1 [list ::namespace current]]
    set value [list $dest $flags $group $exitcode $level $defaultLevel $attr $id]
    if {$loadFullDesc} {
        lappend value $full
    }
    set Msgs([list $locale $ns $id]) $value
    return $dest
}

proc ::qztmsgcat::mcsetExternal {tool id src full args} {
    variable Msgs
    variable loadFullDesc
    switch -- [llength $args] {
        0 { set dest $src }
        1 { set dest [lindex $args 0] }
        default {
            return -code error {wrong # args: should be "mcsetExternal tool id src full ?dest?"}
        }
    }
    # External entries carry no levels, flags, group or attributes.
    set value [list $dest {} {} {} {} {} {} $id]
    if {$loadFullDesc} {
        lappend value $full
    }
    set Msgs([list en $tool ::qzt $id]) $value
    return $dest
}

proc ::qztmsgcat::mcsetDUNSEL {tool id src full args} {
    return [uplevel 1 [linsert $args 0 [namespace origin mcsetExternal] $tool $id $src $full]]
}

proc ::qztmsgcat::mcmset {locale pairs} {
    variable Msgs
    set length [llength $pairs]
    if {$length % 2} {
        return -code error {bad translation list: should be "mcmset locale {src dest ...}"}
    }
    set ns [uplevel 1 [list ::namespace current]]
    foreach {src dest} $pairs {
        set Msgs([list $locale $ns $src]) $dest
    }
    return $length
}

proc ::qztmsgcat::mcunknown {locale src args} {
    if {[llength $args]} {
        return [uplevel 1 [linsert $args 0 ::format $src]]
    }
    return $src
}

proc ::qztmsgcat::mcmax {args} {
    set max 0
    foreach string $args {
        set translated [uplevel 1 [list [namespace origin mc] $string]]
        set len [string length $translated]
        if {$len > $max} {
            set max $len
        }
    }
    return $max
}

proc ::qztmsgcat::ConvertLocale {value} {
    # language[_territory][.codeset][@modifier] -> language[_territory][_modifier]
    if {![regexp {^([^_.@]+)(_([^.@]*))?([.]([^@]*))?(@(.*))?$} $value \
            -> language _ territory _ codeset _ modifier]} {
        return -code error "invalid locale '$value': empty language part"
    }
    set result $language
    if {[string length $territory]} {
        append result _$territory
    }
    if {[string length $modifier]} {
        append result _$modifier
    }
    return $result
}

proc ::qztmsgcat::SetFullDesc {val} {
    variable loadFullDesc
    set loadFullDesc $val
    return $loadFullDesc
}

proc ::qztmsgcat::Init {} {
    variable loadFullDesc
    set loadFullDesc 0
    mclocale [ConvertLocale en_US.UTF-8]
}

::qztmsgcat::Init
