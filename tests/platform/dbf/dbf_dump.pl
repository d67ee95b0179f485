# Prints the records of a DBF table as the Perl reader sees them: the record number, "*" for a deleted record
# or "-" for a live one, then the named fields, separated by tabs.
use strict;
use warnings;
use XBase;

my ($file, @fields) = @ARGV;
my $t = XBase->new($file) or die XBase->errstr;
binmode STDOUT;
for my $i (0 .. $t->last_record) {
    my ($deleted, @values) = $t->get_record($i, @fields);
    die $t->errstr unless defined $deleted;
    print join("\t", $i + 1, $deleted ? '*' : '-', map { defined $_ ? $_ : '' } @values), "\n";
}
