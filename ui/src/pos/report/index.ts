export { ShiftReportDialog, type ShiftReportDialogProps } from './ShiftReportDialog';
export { loadShiftReport, listReportSales, type ShiftReport } from './shiftReport';
