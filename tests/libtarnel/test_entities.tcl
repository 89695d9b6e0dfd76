# What a database's XML may read: its own folder's files through entities, DTDs and
# XInclude; never another path or any URL, and a refusal fails the open (or the expand)
# with a message that names the entity and the file.
source [file join [file dirname [info script]] lib.tcl]
set dir [scratch]
file mkdir $dir/db/sub
write_file $dir/outside.txt "secret outside the database"
write_file $dir/db/sub/inside.txt "text from the database's folder"
file link -symbolic $dir/db/sneaky.txt $dir/outside.txt

proc db_with {name decls body} {
    write_file $::dir/db/$name "<?xml version=\"1.0\"?>
<!DOCTYPE tarnel \[
$decls
\]>
<tarnel version=\"1.0\"><runnable name=\"r\" type=\"task\"><parameters><parameter\
 name=\"p\">$body</parameter></parameters></runnable></tarnel>
"
    return $::dir/db/$name
}

set hostname [file normalize /etc/hostname]
set cases [list \
    etc-hostname {<!ENTITY host SYSTEM "file:///etc/hostname">} {&host;} host $hostname \
    plain-path "<!ENTITY out SYSTEM \"$dir/outside.txt\">" {&out;} out $dir/outside.txt \
    dot-dot {<!ENTITY up SYSTEM "../outside.txt">} {&up;} up $dir/outside.txt \
    escaped {<!ENTITY esc SYSTEM "file:///etc/host%6eame">} {&esc;} esc $hostname \
    link-out {<!ENTITY ln SYSTEM "sneaky.txt">} {&ln;} ln $dir/outside.txt \
    parameter {<!ENTITY % pe SYSTEM "../outside.txt"> %pe;} {x} %pe $dir/outside.txt \
]
foreach {name decl body entity file} $cases {
    if {![file exists $file]} continue
    set db [db_with $name.xml $decl $body]
    check $name-fails [catch {tarnel open $db} msg] 1
    check_match $name-message "Refused to read entity '$entity' from '*' (file '$file'): a database reads only files in '$dir/db'*" $msg
}

# URLs are refused before anything is fetched.
set ::connected 0
set server [socket -server {apply {{chan addr port} {set ::connected 1; close $chan}}} \
    -myaddr 127.0.0.1 0]
set port [lindex [fconfigure $server -sockname] 2]
set db [db_with url.xml "<!ENTITY web SYSTEM \"http://127.0.0.1:$port/x.txt\">" {&web;}]
check url-fails [catch {tarnel open $db} msg] 1
check url-message $msg "Refused to read entity 'web' from 'http://127.0.0.1:$port/x.txt': a database reads no URL, only its own files"
write_file $dir/db/urldtd.xml "<?xml version=\"1.0\"?>
<!DOCTYPE tarnel SYSTEM \"http://127.0.0.1:$port/x.dtd\">
<tarnel version=\"1.0\"/>
"
check url-dtd-fails [catch {tarnel open $dir/db/urldtd.xml} msg] 1
check url-dtd-message $msg "Refused to read 'http://127.0.0.1:$port/x.dtd': a database reads no URL, only its own files"
update; after 100; update
check no-connection $::connected 0
close $server

# The database's own files still load: entities in sub-folders, a DTD beside it.
set db [db_with inside.xml {<!ENTITY in SYSTEM "sub/inside.txt">} {&in;}]
set h [tarnel open $db]
check inside-entity [$h runnable r param p] [list "text from the database's folder"]
$h close

# XInclude reads the database's folder only.
write_file $dir/db/part.xml "<?xml version=\"1.0\"?>\n<runnable name=\"inc\" type=\"task\"/>\n"
write_file $dir/other.xml "<?xml version=\"1.0\"?>\n<runnable name=\"far\" type=\"task\"/>\n"
foreach {name href ok} {include-own part.xml 1 include-other ../other.xml 0} {
    write_file $dir/db/$name.xml "<?xml version=\"1.0\"?>
<tarnel version=\"1.0\" xmlns:xi=\"http://www.w3.org/2003/XInclude\">
  <xi:include href=\"$href\"/>
</tarnel>
"
    set h [tarnel open $dir/db/$name.xml]
    set rc [catch {$h expand} msg]
    check $name-rc $rc [expr {!$ok}]
    if {$ok} {
        check $name-runnables [$h runnables] inc
    } else {
        check_match $name-message "Refused to read '*other.xml' (file '$dir/other.xml'): a database reads only files in '$dir/db'*" $msg
        check $name-not-included [$h runnables] {}
    }
    $h close
}

# validate: the DTD the script names loads from anywhere (with its own folder's
# modules), what it pulls in from elsewhere does not.
if {[file exists $hostname]} {
    write_file $dir/run.dtd "<!ENTITY % more SYSTEM \"file:///etc/hostname\">\n%more;\n<!ELEMENT tarnel ANY>\n"
    set h [tarnel open [db_with plain.xml {} x]]
    check validate-pull-fails [catch {$h validate $dir/run.dtd} msg] 1
    check_match validate-pull-message "Refused to read entity '%more' from 'file:///etc/hostname' (file '$hostname')*" $msg
    $h close
}

file delete -force $dir
finish
