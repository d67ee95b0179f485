# Prints, for each folder given, a table and its NTX indexes as the Perl reader sees them, in one run: a line
# "#" + the folder, then per record "R", the record number, "*" (deleted) or "-" (live) and the named fields,
# then per index entry in key order "I", the index file, the key and the record number; tab-separated.
# Arguments: the table file name, its fields joined by commas, the index file names joined by commas, then
# the folders.
use strict;
use warnings;
use XBase;
use XBase::Index;

binmode STDOUT;
my ($table, $fields, $indexes, @dirs) = @ARGV;
my @fields = split /,/, $fields;
for my $dir (@dirs) {
    print "#$dir\n";
    my $t = XBase->new("$dir/$table") or die XBase->errstr;
    for my $i (0 .. $t->last_record) {
        my ($deleted, @values) = $t->get_record($i, @fields);
        die $t->errstr unless defined $deleted;
        print join("\t", 'R', $i + 1, $deleted ? '*' : '-', map { defined $_ ? $_ : '' } @values), "\n";
    }
    $t->close;
    for my $file (split /,/, $indexes) {
        my $idx = XBase::Index->new("$dir/$file", 'type' => 'char') or die XBase::Index->errstr;
        $idx->prepare_select;
        while (my ($key, $rec) = $idx->fetch) {
            print "I\t$file\t$key\t$rec\n";
        }
    }
}
