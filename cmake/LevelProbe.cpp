// The program of a level probe: it calls nothing, and is linked with every object of one level
// and with the levels below it only, so the link fails when the level calls a higher one.
int main()
{
    return 0;
}
